// URLs are parsed on every recorded page visit: typical page addresses, an IDN host, a
// relative reference, and the query splitting done when cleaning a URL.
#include <benchmark/benchmark.h>

#include "core/base/url.h"

namespace {

using vellumark::parse_url;

void BM_ParseTypicalUrl(benchmark::State& state) {
  const char* urls[] = {
      "https://www.example.com/articles/2024/03/some-long-slug-of-an-article?utm_source=feed&id=42",
      "https://docs.example.org/guide/getting-started.html#installation",
      "https://mail.example.com/mail/u/0/#inbox/FMfcgzGtwqHnXpLbBbrZvS",
      "http://localhost:8080/api/v1/items?page=2&sort=desc",
  };
  size_t bytes = 0;
  for (auto _ : state) {
    for (const char* url : urls) {
      auto parsed = parse_url(url);
      bytes += parsed->href().size();
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(state.iterations() * 4);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ParseTypicalUrl);

void BM_ParseIdnHost(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_url("https://bücher.example/straße?q=1"));
}
BENCHMARK(BM_ParseIdnHost);

void BM_ResolveRelative(benchmark::State& state) {
  auto base = parse_url("https://example.com/a/b/c/d.html?x=1");
  for (auto _ : state) benchmark::DoNotOptimize(parse_url("../../e/./f/%2e%2e/g.html#top", &*base));
}
BENCHMARK(BM_ResolveRelative);

void BM_FormUrlencodedRoundTrip(benchmark::State& state) {
  const char* query = "q=hello+world&sid=abc123&lang=en&filter=%E2%9C%93&page=3";
  for (auto _ : state) {
    auto pairs = vellumark::parse_form_urlencoded(query);
    pairs.erase(pairs.begin() + 1);
    benchmark::DoNotOptimize(vellumark::serialize_form_urlencoded(pairs));
  }
}
BENCHMARK(BM_FormUrlencodedRoundTrip);

}  // namespace

BENCHMARK_MAIN();
