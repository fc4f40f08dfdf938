/*
 * Turns a model's configuration text and named tensors into a ready BertModel. parse_bert_config
 * checks the JSON field by field and returns a configuration only when all of it passed.
 * BertModel::build then refuses unsupported settings, pulls tensors by name through a Loader that
 * checks their shapes, and hands the matrices to pack, which copies them into the layout of the
 * products. Failures travel up as Result values, so the first missing or misshapen tensor ends the
 * build and the partly filled weights are dropped.
 */
#include "core/embed/bert_weights.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/base/json.h"
#include "core/embed/bert.h"

namespace vellumark {
namespace {

// ---- Configuration ----

Result<int64_t> positive_field(const Json& json, const char* key) {
  // Accepts whole numbers from 1 to 1073741824 (2^30). A negative number or one written with a
  // fraction, such as 384.0, is not an unsigned number in the parsed JSON and is refused. The
  // upper limit also means the value fits int64_t.
  auto it = json.find(key);
  if (it == json.end()) return fail(std::string("missing field `") + key + "`");
  if (!it->is_number_unsigned() || it->get<uint64_t>() == 0 || it->get<uint64_t>() > (1u << 30))
    return fail(std::string("field `") + key + "` is not a positive size");
  return it->get<int64_t>();
}

// ---- Weights ----

std::string shape_text(const std::vector<int64_t>& shape) {
  // Gives text such as "[1536, 384]" for error messages, and "[]" for a scalar's empty shape.
  std::string s = "[";
  for (size_t i = 0; i < shape.size(); ++i) s += (i ? ", " : "") + std::to_string(shape[i]);
  return s + "]";
}

// A matrix and its bias as read, before packing.
struct RawLinear {
  Tensor weight;
  std::vector<float> bias;
};

// Reads tensors under one name prefix and checks them. It keeps a reference to the source, not a
// copy, so the source has to outlive the loader; build uses it only within its own call.
class Loader {
 public:
  Loader(const WeightSource& source, std::string_view prefix) : source_(source), prefix_(prefix) {}

  // The shape must match exactly, in the number of dimensions as well as in each size: a [384, 1]
  // tensor does not pass for a vector of 384. The tensor is moved out to the caller, with its
  // 8-bit form if it has one.
  Result<Tensor> tensor(const std::string& name, std::vector<int64_t> shape) {
    auto tensor = source_(prefix_ + name);
    if (!tensor) return fail(tensor.error());
    if (tensor->shape != shape)
      return fail("tensor " + prefix_ + name + " has shape " + shape_text(tensor->shape) +
                  ", expected " + shape_text(shape));
    return std::move(*tensor);
  }

  // Keeps only the float values and drops any 8-bit form. Embeddings, biases and LayerNorm weights
  // come this way, so they run in floats even when their source was 8-bit.
  Result<std::vector<float>> get(const std::string& name, std::vector<int64_t> shape) {
    auto t = tensor(name, std::move(shape));
    if (!t) return fail(t.error());
    return std::move(t->values);
  }

  // The weight is stored with one row per output, so its shape is {out, in}: a layer from 384
  // inputs to 1536 outputs needs a [1536, 384] weight and 1536 biases. A missing bias is a
  // failure, not a bias of zero.
  Result<RawLinear> linear(const std::string& name, int64_t in, int64_t out) {
    auto w = tensor(name + ".weight", {out, in});
    if (!w) return fail(w.error());
    auto b = get(name + ".bias", {out});
    if (!b) return fail(b.error());
    return RawLinear{std::move(*w), std::move(*b)};
  }

  Result<Norm> norm(const std::string& name, int64_t size) {
    auto g = get(name + ".weight", {size});
    if (!g) return fail(g.error());
    auto b = get(name + ".bias", {size});
    if (!b) return fail(b.error());
    return Norm{std::move(*g), std::move(*b)};
  }

 private:
  const WeightSource& source_;
  std::string prefix_;
};

// Packs matrices stacked by rows (query, key, value) as one product: in 8 bits when every
// part has its 8-bit form and the options want it, else in 32-bit floats.
PackedLinear pack(std::vector<RawLinear> parts, const EncoderOptions& options) {
  // There must be at least one part, and all parts must share this input width, since it is read
  // from the first alone. build meets this by loading query, key and value with the same sizes.
  const size_t in = static_cast<size_t>(parts.front().weight.shape[1]);
  size_t out = 0;
  // The choice holds for the whole stack: one part without an 8-bit form sends every part to
  // floats, because a packed product has a single format.
  bool eight_bit = options.eight_bit_products;
  for (const auto& p : parts) {
    out += static_cast<size_t>(p.weight.shape[0]);
    eight_bit = eight_bit && p.weight.eight_bit.has_value();
  }
  std::vector<float> bias, values, scales;
  std::vector<int8_t> codes;
  // The matrices are row-major with one row per output, so appending them end to end stacks their
  // outputs. With a hidden size of 384, three 384 × 384 parts become one product of 1152 outputs:
  // rows 0 to 383 from the first part, 384 to 767 from the second and 768 to 1151 from the third.
  // Biases and scales have one value per row and must be appended in the same order.
  for (auto& p : parts) {
    bias.insert(bias.end(), p.bias.begin(), p.bias.end());
    if (eight_bit) {
      codes.insert(codes.end(), p.weight.eight_bit->codes.begin(), p.weight.eight_bit->codes.end());
      scales.insert(scales.end(), p.weight.eight_bit->scales.begin(),
                    p.weight.eight_bit->scales.end());
    } else {
      values.insert(values.end(), p.weight.values.begin(), p.weight.values.end());
    }
    p.weight = {};  // the packed copy is the one kept
  }
  if (eight_bit)
    return pack_linear_8bit(codes.data(), scales.data(), bias.data(), in, out,
                            options.kernel_level);
  return pack_linear(values.data(), bias.data(), in, out, options.kernel_level);
}
}  // namespace

Result<BertConfig> parse_bert_config(std::string_view json_text) {
  auto parsed = parse_json(json_text);
  if (!parsed) return fail("bad model configuration", parsed.error());
  const Json& json = *parsed;
  if (!json.is_object()) return fail("bad model configuration: not an object");
  BertConfig c;
  auto bad = [](const Error& e) { return fail("bad model configuration: " + e.message); };
  struct SizeField {
    const char* key;
    int64_t* target;
  } sizes[] = {
      {"vocab_size", &c.vocab_size},
      {"hidden_size", &c.hidden_size},
      {"num_hidden_layers", &c.num_hidden_layers},
      {"num_attention_heads", &c.num_attention_heads},
      {"intermediate_size", &c.intermediate_size},
      {"max_position_embeddings", &c.max_position_embeddings},
      {"type_vocab_size", &c.type_vocab_size},
  };
  // The sizes are checked in table order, and the first bad one is the one reported.
  for (const auto& field : sizes) {
    auto value = positive_field(json, field.key);
    if (!value) return bad(value.error());
    *field.target = *value;
  }
  auto act = json.find("hidden_act");
  if (act == json.end() || !act->is_string())
    return fail("bad model configuration: missing field `hidden_act`");
  c.hidden_act = act->get<std::string>();
  auto eps = json.find("layer_norm_eps");
  // Zero is allowed. Written as a negated >=, the test would turn down a NaN too, which a plain <
  // 0 would let through.
  if (eps == json.end() || !eps->is_number() || !(eps->get<double>() >= 0))
    return fail("bad model configuration: missing field `layer_norm_eps`");
  c.layer_norm_eps = eps->get<double>();
  // An absent or null value leaves the default "absolute". Any other string is stored as it is;
  // build, not the parser, refuses the kinds it cannot run.
  if (auto it = json.find("position_embedding_type"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return fail("bad model configuration: bad `position_embedding_type`");
    c.position_embedding_type = it->get<std::string>();
  }
  if (auto it = json.find("model_type"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return fail("bad model configuration: bad `model_type`");
    c.model_type = it->get<std::string>();
  }
  return c;
}

Result<BertModel> BertModel::build(const BertConfig& config, const WeightSource& source,
                                   std::string_view prefix, const EncoderOptions& options) {
  if (!cpu_supports(options.kernel_level))
    return fail("this processor does not run the " +
                std::string(kernel_level_name(options.kernel_level)) + " kernels");
  auto w = std::make_unique<Weights>();
  w->config = config;
  w->options = options;
  w->vectors = vector_build_for(options.kernel_level);
  const int64_t hidden = config.hidden_size;
  // The settings are checked before the first tensor is requested. An unsupported model therefore
  // fails without reading weights, and a source that gives its tensors away is left untouched.
  if (config.hidden_act == "gelu")
    w->activation = Activation::kGeluErf;
  else if (config.hidden_act == "gelu_new" || config.hidden_act == "gelu_pytorch_tanh")
    w->activation = Activation::kGeluTanh;
  else if (config.hidden_act == "relu")
    w->activation = Activation::kRelu;
  else
    return fail("unsupported hidden_act `" + config.hidden_act + "`");
  if (config.position_embedding_type != "absolute")
    return fail("unsupported position_embedding_type `" + config.position_embedding_type + "`");
  // Each head takes an equal slice of the hidden vector: 384 over 12 heads gives 32 each, while
  // 384 over 10 is refused. The head count must not be zero here, which parse_bert_config ensures.
  if (hidden % config.num_attention_heads != 0)
    return fail("hidden_size " + std::to_string(hidden) + " is not a multiple of " +
                std::to_string(config.num_attention_heads) + " attention heads");

  Loader load(source, prefix);
  auto word = load.get("embeddings.word_embeddings.weight", {config.vocab_size, hidden});
  if (!word) return fail(word.error());
  auto position =
      load.get("embeddings.position_embeddings.weight", {config.max_position_embeddings, hidden});
  if (!position) return fail(position.error());
  auto token_type =
      load.get("embeddings.token_type_embeddings.weight", {config.type_vocab_size, hidden});
  if (!token_type) return fail(token_type.error());
  auto norm = load.norm("embeddings.LayerNorm", hidden);
  if (!norm) return fail(norm.error());
  w->word = std::move(*word);
  w->position = std::move(*position);
  w->token_type = std::move(*token_type);
  w->embedding_norm = std::move(*norm);

  for (int64_t i = 0; i < config.num_hidden_layers; ++i) {
    const std::string base = "encoder.layer." + std::to_string(i) + ".";
    Layer layer;
    std::vector<RawLinear> qkv;
    // The order fixes where each part lies in the stacked product, so it cannot change without the
    // code that reads the product's output.
    for (const char* part : {"query", "key", "value"}) {
      auto l = load.linear(base + "attention.self." + part, hidden, hidden);
      if (!l) return fail(l.error());
      qkv.push_back(std::move(*l));
    }
    auto attention_out = load.linear(base + "attention.output.dense", hidden, hidden);
    if (!attention_out) return fail(attention_out.error());
    auto attention_norm = load.norm(base + "attention.output.LayerNorm", hidden);
    if (!attention_norm) return fail(attention_norm.error());
    auto intermediate = load.linear(base + "intermediate.dense", hidden, config.intermediate_size);
    if (!intermediate) return fail(intermediate.error());
    auto output = load.linear(base + "output.dense", config.intermediate_size, hidden);
    if (!output) return fail(output.error());
    auto output_norm = load.norm(base + "output.LayerNorm", hidden);
    if (!output_norm) return fail(output_norm.error());
    // Packing starts once all of the layer's tensors have loaded, and pack releases each float
    // matrix after copying it. The build thus holds the unpacked matrices of at most one layer at
    // a time, besides whatever the source keeps.
    layer.qkv = pack(std::move(qkv), options);
    layer.attention_out = pack({std::move(*attention_out)}, options);
    layer.attention_norm = std::move(*attention_norm);
    layer.intermediate = pack({std::move(*intermediate)}, options);
    layer.output = pack({std::move(*output)}, options);
    layer.output_norm = std::move(*output_norm);
    w->layers.push_back(std::move(layer));
  }
  return BertModel(std::move(w));
}

}  // namespace vellumark
