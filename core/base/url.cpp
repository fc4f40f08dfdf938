/*
 * Parses, serialises and edits URLs, and reads and writes form-encoded pairs. parse_url cleans its
 * input into valid UTF-8 and hands it to a state machine that walks it byte by byte, filling a Url
 * with components that are already percent-encoded. Hosts branch off into their own parser, which
 * tells IPv6, opaque, domain and IPv4 hosts apart. Because the components are stored in encoded
 * form, serialising is plain concatenation, and the setters must encode with the same sets as the
 * parser. The one object kept between calls is the ICU processor, opened on first need.
 */
#include "core/base/url.h"

#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstddef>

namespace vellumark {
namespace {

// ---------------------------------------------------------------------------------------
// Code point classes and percent-encode sets.
//
// The parser works on UTF-8 bytes rather than decoded code points: every delimiter the
// state machine looks at is ASCII, a multi-byte sequence never contains an ASCII byte, and
// every byte of a non-ASCII code point belongs to every percent-encode set, so encoding
// byte by byte gives the same result as encoding the code point. Input is made valid UTF-8
// before parsing so this holds.
// ---------------------------------------------------------------------------------------

constexpr int kEof = -1;

// Each set is one bit, so a single table byte records a character's membership in all eight. The
// underlying type is full: one more set would need a wider type here and in the table.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  kComponentSet = 1 << 6,
  kFormUrlencodedSet = 1 << 7,
};

// Runs at compile time and builds the table by adding bits per character. For example "?" ends up
// in the path, userinfo, component and form sets but not in the query sets, so it is encoded in a
// path and left alone in a query.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  // C0 controls and everything above "~" are in every set.
  for (int b = 0; b < 256; ++b)
    if (b < 0x20 || b > 0x7E) table[b] = 0xFF;
  // Bits are or-ed in, so a character may appear in several of the calls below and collects the
  // sets of each.
  auto add = [&table](std::uint8_t sets, std::string_view chars) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  // The fragment set stands outside the chain below: it has the backtick, which the query set
  // lacks, and lacks "#", which the query set has.
  add(kFragmentSet, " \"<>`");
  // Each of these sets contains the query set, and each later one the one before it,
  // except that the special-query set only adds "'".
  constexpr std::uint8_t kFromQuery =
      kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet | kComponentSet | kFormUrlencodedSet;
  constexpr std::uint8_t kFromPath = kPathSet | kUserinfoSet | kComponentSet | kFormUrlencodedSet;
  constexpr std::uint8_t kFromUserinfo = kUserinfoSet | kComponentSet | kFormUrlencodedSet;
  constexpr std::uint8_t kFromComponent = kComponentSet | kFormUrlencodedSet;
  add(kFromQuery, " \"#<>");
  add(kSpecialQuerySet, "'");
  add(kFromPath, "?^`{}");
  add(kFromUserinfo, "/:;=@[\\]^|");
  // "%" enters only here, so the path, query, userinfo and fragment sets leave it alone and
  // escapes already present in a URL are not encoded twice.
  add(kFromComponent, "$%&+,");
  // After this, the only printable ASCII characters outside the form set are letters, digits and
  // "*-._".
  add(kFormUrlencodedSet, "!'()~");
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();
constexpr char kHexUpper[] = "0123456789ABCDEF";

bool in_set(unsigned char b, EncodeSet set) {
  return (kEncodeTable[b] & set) != 0;
}

// Writes one byte either as it is or as "%" and two upper-case hex digits: 0xC3 becomes "%C3". A
// multi-byte character is therefore encoded by passing its bytes one after another.
void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
  if (in_set(b, set)) {
    out += '%';
    out += kHexUpper[b >> 4];
    out += kHexUpper[b & 0xF];
  } else {
    out += static_cast<char>(b);
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
}

// These classifiers take an int so that kEof can be passed straight in. Being negative, it matches
// none of the ranges.
bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The argument must already be known to be a hex digit. Setting bit 0x20 lower-cases a letter, so
// "B" (0x42) becomes 0x62 and yields 11.
int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}
// The cast matters where char is signed: bytes from 0x80 up would be negative, pass the
// comparison, and be trimmed off the ends of non-ASCII input.
bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

bool is_forbidden_host_code_point(char c) {
  using namespace std::string_view_literals;
  // The "sv" suffix keeps the NUL at the front as a member of the list. Converted from a plain C
  // string, the view would end there and match nothing.
  return "\0\t\n\r #/:<>?@[\\]^|"sv.find(c) != std::string_view::npos;
}

// Applied to the domain after percent-decoding and mapping, so a "%" still present at that point
// did not belong to a valid escape, or was itself escaped, and refuses the host.
bool is_forbidden_domain_code_point(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// ---------------------------------------------------------------------------------------
// UTF-8 decoding as the Encoding Standard's decoder does it: each maximal invalid
// subsequence becomes one U+FFFD, valid sequences are kept byte for byte.
// ---------------------------------------------------------------------------------------

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The length of the valid sequence starting at `pos`, or 0 when the bytes there start a
// maximal invalid subsequence, whose length is then stored in `invalid_len`.
size_t utf8_sequence_length(std::string_view s, size_t pos, size_t& invalid_len) {
  auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  size_t needed = 0;
  // The allowed range of the second byte, which depends on the first. The narrowed cases below
  // exclude overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED) and values above
  // U+10FFFF (after 0xF4).
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    // Stray continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up cannot start a sequence, so
    // they are invalid on their own.
    invalid_len = 1;
    return 0;
  }
  for (size_t i = 1; i <= needed; ++i) {
    if (pos + i >= s.size() || byte(pos + i) < lower || byte(pos + i) > upper) {
      // The offending byte is not counted, since it may start a sequence of its own. E6 9D at the
      // end of the text fails at i = 2 and is one invalid run of two bytes; ED A0 80 fails at i =
      // 1 and gives three runs of one byte. The length is at least 1, so callers that skip by it
      // make progress.
      invalid_len = i;
      return 0;
    }
    // Only the second byte has a special range; later ones use the full continuation range.
    lower = 0x80, upper = 0xBF;
  }
  return needed + 1;
}

// Callers test with this first so that text which is already valid is not copied by utf8_lossy.
bool is_valid_utf8(std::string_view s) {
  size_t pos = 0, invalid_len = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t len = utf8_sequence_length(s, pos, invalid_len);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  // A starting size only: an invalid byte can grow into the three bytes of U+FFFD.
  out.reserve(s.size());
  size_t pos = 0, invalid_len = 0;
  while (pos < s.size()) {
    size_t len = utf8_sequence_length(s, pos, invalid_len);
    if (len == 0) {
      out += kReplacementUtf8;
      pos += invalid_len;
    } else {
      out.append(s, pos, len);
      pos += len;
    }
  }
  return out;
}

// Appends the decoded bytes to `out`. A "%" without two hex digits after it is kept as written, so
// "%41%zz" gives "A%zz". The result can be invalid UTF-8, which callers that need text must
// repair. `in` must not view `out`, whose storage may move.
void percent_decode_into(std::string& out, std::string_view in, bool plus_as_space) {
  out.reserve(out.size() + in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      // Only a literal "+" becomes a space. One written as "%2B" is decoded in the branch above
      // and stays a plus.
      out += plus_as_space && c == '+' ? ' ' : c;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Schemes.
// ---------------------------------------------------------------------------------------

constexpr int kNoDefaultPort = -1;

// Whether the scheme is special, and its default port (kNoDefaultPort for file).
bool special_scheme(std::string_view scheme, int& default_port) {
  // Set before any comparison so that a non-special scheme also leaves a defined value. The
  // comparisons are case-sensitive and rely on the parser having lower-cased the scheme.
  default_port = kNoDefaultPort;
  if (scheme == "http" || scheme == "ws") {
    default_port = 80;
  } else if (scheme == "https" || scheme == "wss") {
    default_port = 443;
  } else if (scheme == "ftp") {
    default_port = 21;
  } else if (scheme != "file") {
    return false;
  }
  return true;
}

bool is_special_scheme(std::string_view scheme) {
  int port;
  return special_scheme(scheme, port);
}

// ---------------------------------------------------------------------------------------
// Hosts: IPv4, IPv6, domains (through UTS #46) and opaque hosts.
// ---------------------------------------------------------------------------------------

// Numbers above this are all equally out of range; saturating keeps the arithmetic in range.
constexpr std::uint64_t kIpv4Saturation = std::uint64_t{1} << 40;

// An IPv4 part: decimal, "0x" hexadecimal or "0" octal; none when it is not a number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves no digits and counts as 0, while a lone "0" stays decimal. "010" is octal
  // 8, and "08" is not a number because 8 is no octal digit.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && is_ascii_hex(c))
      digit = hex_value(c);
    else if (is_ascii_digit(c) && c - '0' < radix)
      digit = c - '0';
    else
      return std::nullopt;
    value = value * radix + digit;
    // Clamping after every digit keeps the next multiplication far below 64 bits. The clamped
    // value is still above 2^32, the largest limit parse_ipv4 compares with, so an oversized
    // number is refused there however long it is.
    if (value > kIpv4Saturation) value = kIpv4Saturation;
  }
  return value;
}

// Whether the last label (ignoring one trailing dot) is a number, making the host IPv4.
bool ends_in_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  std::string_view last = domain.substr(domain.rfind('.') + 1);  // npos + 1 is 0
  // Reached for an empty domain, or when a second dot ends it, as in "a..".
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  // The digit test is not redundant: "09" is no valid number, yet it must send the host to the
  // IPv4 parser, which then refuses it, instead of letting it pass as a domain name.
  return all_digits || parse_ipv4_number(last).has_value();
}

// Accepts one to four parts. All but the last give one byte each from the top, and the last fills
// the bytes that remain: "127.1" is 127 << 24 plus 1, which is 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // Tested before the part is stored, as the array has room for four.
    if (count == 4) return std::nullopt;
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::uint64_t last = numbers[count - 1];
  // The limit is 256 to the number of bytes left for the last part: 256 with four parts, 2^24 with
  // two, 2^32 with one.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
}

using Ipv6Address = std::array<std::uint16_t, 8>;

// Takes the text between the brackets. `piece_index` is the next slot to fill, and `compress` is
// the slot after the zero that "::" stands for, or -1 while none has been seen. Empty input fails
// at the end, since no piece was read.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = input.size();
  // Reading past the end gives kEof, so the lookahead below needs no bounds checks of its own.
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : kEof; };

  if (at(p) == ':') {
    // A leading colon is only allowed as part of "::". The pair takes up one zero piece here, and
    // the step at the end widens it.
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    if (piece_index == 8) return std::nullopt;
    // The first colon after a piece is consumed further down, so a colon at this point is the
    // second half of "::". Only one "::" may appear, as two would leave the lengths of both gaps
    // undetermined.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 0x10 + hex_value(at(p));
      ++p, ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal were the first decimal part, so go back and read them
      // again.
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share a piece: "1.2" becomes 0x0102. The index moves on after the
        // second and the fourth.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is an error. "1::" passes, because another colon follows the
      // first.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
  // "1::2:3" the pieces are 1,0,2,3 with `compress` 2, so two swaps send slot 3 to 7 and slot 2 to
  // 6, giving 1,0,0,0,0,0,2,3.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index, --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Starting from a best length of 1 leaves a single zero piece written out, and the strict
    // comparison keeps the first of two equally long runs.
    if (j - i > best_length) compress = i, best_length = j - i;
    i = j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // Past the first piece, the piece before has already written one colon, so only the second
      // is added. The loop's own increment accounts for the last piece of the run.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char buf[5];
    int len = 0;
    std::uint16_t piece = address[i];
    // Digits come out lowest first and are written in reverse. The body runs once even for zero,
    // so such a piece is written as "0".
    do {
      buf[len++] = "0123456789abcdef"[piece & 0xF];
      piece >>= 4;
    } while (piece != 0);
    while (len > 0) out += buf[--len];
    if (i != 7) out += ':';
  }
}

// The IDNA processor the URL Standard's "domain to ASCII" asks for when not strict: no
// STD3 rules, no DNS length checks and no hyphen checks (ICU always reports the latter,
// so those errors are ignored below), but bidi and ContextJ checks.
const UIDNA* uts46() {
  // Initialised once, even when several threads get here together, and kept for the life of the
  // process. If ICU fails to open it, the null is kept too and every later non-ASCII domain is
  // refused.
  static const UIDNA* const idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* processor =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &error);
    return U_SUCCESS(error) ? processor : nullptr;
  }();
  return idna;
}

constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Expects valid UTF-8. On failure `out` may hold partial text, so callers must look at the result
// first.
bool domain_to_ascii(std::string_view domain, std::string& out) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  out.clear();
  if (ascii) {
    // An ASCII domain is only lower-cased: labels already in punycode ("xn--") are kept as
    // written, valid or not, as browsers do. This is also the common, cheap case.
    out.reserve(domain.size());
    for (char c : domain) out += ascii_lower_char(c);
  } else {
    const UIDNA* idna = uts46();
    // The size limit keeps both the length passed to ICU and the buffer size computed next within
    // int32_t.
    if (idna == nullptr || domain.size() > INT32_MAX / 8) return false;
    out.resize(domain.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode error = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      int32_t length =
          uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                 out.data(), static_cast<int32_t>(out.size()), &info, &error);
      // On overflow ICU returns the length it needs, so one retry with that size is enough. A
      // second overflow falls through to the failure test.
      if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        out.resize(length);
        continue;
      }
      // The two checks differ: `error` reports that the call itself failed, while `info.errors`
      // lists problems with the name even when the call succeeded.
      if (U_FAILURE(error) || (info.errors & ~kIgnoredIdnaErrors) != 0) return false;
      out.resize(length);
      break;
    }
  }
  // A non-empty input can still map to nothing, for instance one made up only of soft hyphens.
  if (out.empty()) return false;
  // The check must run on the mapped result, since mapping can produce ASCII delimiters: a
  // full-width "／" turns into "/".
  for (char c : out)
    if (is_forbidden_domain_code_point(c)) return false;
  return true;
}

// The host parser; `out` receives the serialised host. Opaque hosts are those of
// non-special URLs.
bool parse_host(std::string_view input, bool opaque, std::string& out) {
  // Tested before the opaque case, so that bracketed IPv6 addresses work for special and
  // non-special URLs alike. The brackets remain part of the stored host.
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out = "[";
    serialize_ipv6(*address, out);
    out += ']';
    return true;
  }
  // An opaque host is not decoded or lower-cased, and "%" is allowed in it. An empty one succeeds,
  // whereas an empty domain is refused further down.
  if (opaque) {
    for (char c : input)
      if (is_forbidden_host_code_point(c)) return false;
    out.clear();
    append_encoded(out, input, kC0ControlSet);
    return true;
  }
  // The parser's input is valid UTF-8 already; only percent-decoding can break that.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    percent_decode_into(decoded, input, false);
    // Escapes can decode to arbitrary bytes, so the text is repaired before it goes to the domain
    // mapping.
    if (!is_valid_utf8(decoded)) decoded = utf8_lossy(decoded);
    domain = decoded;
  }
  if (!domain_to_ascii(domain, out)) return false;
  // Looks at the mapped domain and not the input, so full-width or percent-encoded digits are
  // recognised as an address too.
  if (ends_in_number(out)) {
    auto address = parse_ipv4(out);
    if (!address) return false;
    out.clear();
    serialize_ipv4(*address, out);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Path helpers. A non-opaque path is kept serialised: each segment preceded by "/", so an
// empty list is "" and the list [""] is "/".
// ---------------------------------------------------------------------------------------

// "c:" or "c|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The letter pair must be a whole segment: "c:/x" and "c|?q" match, "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Whether the first segment of a serialised path is a normalised drive letter ("c:").
bool first_segment_is_drive(std::string_view path) {
  return path.size() >= 3 && path[0] == '/' && is_ascii_alpha(path[1]) && path[2] == ':' &&
         (path.size() == 3 || path[3] == '/');
}

// The parser leaves "%" unencoded in segments, so an escaped dot arrives here as "%2e" or "%2E"
// and counts as a dot.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// Each dot may be written either way, which gives lengths of 2, 4 or 6: "..", ".%2e", "%2e." and
// "%2e%2e".
bool is_double_dot_segment(std::string_view s) {
  auto is_dot = [](std::string_view part) { return is_single_dot_segment(part); };
  if (s.size() == 2) return s == "..";
  if (s.size() == 4)
    return (is_dot(s.substr(0, 1)) && is_dot(s.substr(1, 3))) ||
           (is_dot(s.substr(0, 3)) && is_dot(s.substr(3, 1)));
  if (s.size() == 6) return is_dot(s.substr(0, 3)) && is_dot(s.substr(3, 3));
  return false;
}

// Removes the tabs and newlines that the parser ignores anywhere in its input.
std::string_view without_tabs_and_newlines(std::string_view input, std::string& storage) {
  // The result views either `input` or `storage`, so both must outlive it. Nothing is copied when
  // there is nothing to remove.
  bool found = false;
  for (char c : input) found = found || is_tab_or_newline(c);
  if (!found) return input;
  storage.clear();
  storage.reserve(input.size());
  for (char c : input)
    if (!is_tab_or_newline(c)) storage += c;
  return storage;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The basic URL parser (without a state override: the setters below handle their one
// component directly).
// ---------------------------------------------------------------------------------------

struct UrlParser {
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  std::string_view input;  // trimmed, without tabs and newlines, valid UTF-8
  // Null when there is no base. The parser only borrows it, so it must live until run() returns.
  const Url* base;
  Url url;
  // This and `default_port` are derived from the scheme, so the scheme must be changed through
  // set_scheme or they go stale.
  bool special = false;
  int default_port = kNoDefaultPort;

  void set_scheme(std::string_view scheme) {
    url.scheme_ = scheme;
    special = special_scheme(url.scheme_, default_port);
  }

  void copy_authority(const Url& from) {
    url.username_ = from.username_;
    url.password_ = from.password_;
    url.host_ = from.host_;
    url.host_present_ = from.host_present_;
    url.port_ = from.port_;
  }

  bool set_host(std::string_view buffer) {
    if (!parse_host(buffer, !special, url.host_)) return false;
    url.host_present_ = true;
    return true;
  }

  // Drops the last segment: "/a/b" becomes "/a", then "". In a file URL a path that is just a
  // drive, such as "/c:", stays, so ".." cannot climb above the drive.
  void shorten_path() {
    if (url.scheme_ == "file" && url.path_.size() == 3 && first_segment_is_drive(url.path_)) return;
    size_t slash = url.path_.rfind('/');
    if (slash != std::string::npos) url.path_.resize(slash);
  }

  // Returns false when the input is not a valid URL. `url` may be half filled by then and must be
  // discarded.
  bool run();
};

bool UrlParser::run() {
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  std::uint32_t port = 0;
  bool port_digits = false;
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(input.size());

  // The loop makes one pass beyond the last byte, with c equal to kEof, so that each state can
  // finish its component. A state that wants the next state to see the same byte decrements p,
  // which the increment here undoes. p is signed because it can briefly be -1.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
    auto remaining_starts_with = [&](char ch) { return p + 1 < n && input[p + 1] == ch; };
    // Ends a path segment, a host or a port.
    const bool special_backslash = special && c == '\\';

    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower_char(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower_char(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(buffer);
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            // With a base of the same special scheme, "http:foo" is a relative reference. With a
            // different base, or none, "foo" is read as the host.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path_ = true;
            state = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all: start over as a relative reference.
          buffer.clear();
          state = State::kNoScheme;
          // The increment brings p back to 0, so "foo/bar" is read again from its first byte.
          p = -1;
        }
        break;

      case State::kNoScheme:
        // A relative reference needs a base, and a base with an opaque path has no segments to
        // resolve against, so only a fragment can be applied to it.
        if (base == nullptr || (base->opaque_path_ && c != '#')) return false;
        if (base->opaque_path_) {
          set_scheme(base->scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_.emplace();
          state = State::kFragment;
        } else {
          state = base->scheme_ == "file" ? State::kFile : State::kRelative;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        // The first slash has been consumed already. A second one introduces an authority;
        // otherwise this byte belongs to the first path segment, whose "/" kPath writes itself.
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base->scheme_);
        // Tests `special` afresh because the line above may have just changed it, while
        // `special_backslash` was computed before that.
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority(*base);
          // Empty input ends here with the base's path and query, but without its fragment.
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: "c" against "/a/b?q" leaves
            // "/a", and kPath then appends "/c".
            url.query_.reset();
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A reference starting with one slash keeps the base's authority but takes nothing from
          // its path or query.
          copy_authority(*base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        // The slashes are optional for special schemes: "https:example.com" and
        // "https:/example.com" lead to the same host as the form with two.
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // Every "@" but the last belongs to the credentials.
          if (at_sign_seen) (password_token_seen ? url.password_ : url.username_) += "%40";
          at_sign_seen = true;
          // Moves the text before this "@" into the credentials, splitting at the first ":". For
          // "a@b:c@h" the first "@" gives the username "a"; the second extends it to "a%40b" and
          // sets the password "c", leaving "h" as the host.
          for (char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password_ : url.username_,
                           static_cast<unsigned char>(ch), kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
          if (at_sign_seen && buffer.empty()) return false;
          // Read the same text again as the host.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // Colons within brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          if (!set_host(buffer)) return false;
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
          --p;
          if (special && buffer.empty()) return false;
          if (!set_host(buffer)) return false;
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          port = port * 10 + (c - '0');
          // Checked after each digit, so `port` cannot overflow however many digits follow.
          if (port > 65535) return false;
          port_digits = true;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash) {
          if (port_digits) {
            if (static_cast<int>(port) == default_port)
              url.port_.reset();
            else
              url.port_ = static_cast<std::uint16_t>(port);
          }
          state = State::kPathStart;
          --p;
        } else {
          return false;
        }
        break;

      case State::kFile:
        // Also reached from a relative reference, where no scheme has been set yet. A file URL has
        // a host from here on, even if it is empty.
        set_scheme("file");
        url.host_.clear();
        url.host_present_ = true;
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.host_present_ = base->host_present_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query_.reset();
            // A reference that names a drive replaces the whole base path; any other replaces only
            // the last segment.
            if (!starts_with_windows_drive_letter(input.substr(p)))
              shorten_path();
            else
              url.path_.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            url.host_present_ = base->host_present_;
            if (!starts_with_windows_drive_letter(input.substr(p)) &&
                first_segment_is_drive(base->path_))
              url.path_.append(base->path_, 0, 3);
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // "file://c:/" names a drive, not a host: the buffer becomes the first segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host_.clear();
            url.host_present_ = true;
            state = State::kPathStart;
          } else {
            if (!set_host(buffer)) return false;
            if (url.host_ == "localhost") url.host_.clear();
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || special_backslash || c == '?' || c == '#') {
          const bool slash = c == '/' || special_backslash;
          // Dot segments are resolved as they are read. A final one still leaves a trailing slash:
          // ".." after "/a/b" gives "/a" and then "/a/". When a slash follows, the next segment
          // brings its own.
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            if (!slash) url.path_ += '/';
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path_ += '/';
          } else {
            // Only the first segment can be a drive letter, and "c|" is stored as "c:", the form
            // that first_segment_is_drive looks for.
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path_ += '/';
            url.path_ += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment_.emplace();
            state = State::kFragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), kPathSet);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query_.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space just before the query or fragment is encoded so that removing those
          // later cannot leave a trailing space, which a new parse would trim.
          if (remaining_starts_with('?') || remaining_starts_with('#'))
            url.path_ += "%20";
          else
            url.path_ += ' ';
        } else if (c != kEof) {
          append_encoded(url.path_, static_cast<unsigned char>(c), kC0ControlSet);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment_.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          append_encoded(*url.query_, static_cast<unsigned char>(c),
                         special ? kSpecialQuerySet : kQuerySet);
        }
        break;

      case State::kFragment:
        if (c != kEof) append_encoded(*url.fragment_, static_cast<unsigned char>(c), kFragmentSet);
        break;
    }
    // Tested after the switch so that kEof is handled too. A state that stepped back at the end
    // has p below n and gets another pass in its new state.
    if (p >= n) break;
  }
  return true;
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // This and `valid` back the view that the parser reads, so they must stay alive until run() has
  // finished.
  std::string storage;
  input = without_tabs_and_newlines(input, storage);
  std::string valid;
  if (!is_valid_utf8(input)) {
    valid = utf8_lossy(input);
    input = valid;
  }
  UrlParser parser{.input = input, .base = base, .url = {}};
  if (!parser.run()) return std::nullopt;
  // The move is spelled out because a member of a local object would otherwise be copied.
  return std::move(parser.url);
}

// ---------------------------------------------------------------------------------------
// Serialisation and the setters.
// ---------------------------------------------------------------------------------------

std::string Url::href() const {
  std::string out;
  // The extra 16 bytes cover the separators and the port, which together take at most 13.
  out.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
              (query_ ? query_->size() : 0) + (fragment_ ? fragment_->size() : 0) + 16);
  out += scheme_;
  out += ':';
  if (host_present_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without "/." the empty first segment would read back as a host.
    out += "/.";
  }
  out += path_;
  // A query that is present but empty still writes its "?", so "x?" and "x" stay distinct. The
  // fragment works the same way.
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::pathname() const {
  return path_;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL has the origin of the http(s) URL inside it.
    auto inner = parse_url(path_);
    // The inner URL must be http or https, so the recursion goes one level deep at most.
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // Only these have a tuple origin; file URLs get an opaque one.
  if (scheme_ != "http" && scheme_ != "https" && scheme_ != "ws" && scheme_ != "wss" &&
      scheme_ != "ftp")
    return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

namespace {
bool cannot_have_credentials(const std::string& host, bool host_present,
                             const std::string& scheme) {
  return !host_present || host.empty() || scheme == "file";
}
}  // namespace

// Does nothing when the URL cannot carry credentials. A ":" or "@" in the value is encoded, so it
// cannot be taken for a separator later, while "%" is kept and existing escapes survive. `value`
// must not view the stored username, which is cleared first.
void Url::set_username(std::string_view value) {
  if (cannot_have_credentials(host_, host_present_, scheme_)) return;
  username_.clear();
  append_encoded(username_, value, kUserinfoSet);
}

void Url::set_password(std::string_view value) {
  // Same rule as for the username. An empty value removes the password together with its ":".
  if (cannot_have_credentials(host_, host_present_, scheme_)) return;
  password_.clear();
  append_encoded(password_, value, kUserinfoSet);
}

// No value removes the query along with its "?"; an empty one keeps the "?". The value is query
// text without the leading "?", which would be stored as data. "#" is encoded and so cannot start
// a fragment, but "&" and "%" pass through.
void Url::set_query(std::optional<std::string_view> value) {
  if (!value) {
    query_.reset();
    return;
  }
  std::string storage;
  std::string_view text = without_tabs_and_newlines(*value, storage);
  query_.emplace();
  append_encoded(*query_, text, is_special_scheme(scheme_) ? kSpecialQuerySet : kQuerySet);
}

void Url::set_fragment(std::optional<std::string_view> value) {
  if (!value) {
    fragment_.reset();
    return;
  }
  std::string storage;
  std::string_view text = without_tabs_and_newlines(*value, storage);
  // Emplacing replaces any earlier fragment with an empty one, so the append below starts afresh.
  fragment_.emplace();
  append_encoded(*fragment_, text, kFragmentSet);
}

// ---------------------------------------------------------------------------------------
// application/x-www-form-urlencoded.
// ---------------------------------------------------------------------------------------

namespace {
std::string form_decode(std::string_view text) {
  std::string out;
  percent_decode_into(out, text, true);
  // The repair must follow the decoding, since escapes such as "%FF" produce invalid bytes only
  // then.
  if (!is_valid_utf8(out)) out = utf8_lossy(out);
  return out;
}

void form_encode(std::string& out, std::string_view text) {
  for (char c : text) {
    // Space is tested first because it is in the form set too and would come out as "%20". A
    // literal "+" becomes "%2B", which keeps the two apart when read back.
    if (c == ' ')
      out += '+';
    else
      append_encoded(out, static_cast<unsigned char>(c), kFormUrlencodedSet);
  }
}
}  // namespace

// Splits before decoding, so an escaped "&" or "=" stays inside its name or value. Order and
// repeated names are kept: "a=1&&a=b=c" gives ("a", "1") and ("a", "b=c").
FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view sequence = input.substr(start, end - start);
    if (!sequence.empty()) {
      size_t eq = sequence.find('=');
      // Without "=", `eq` is npos and the whole sequence becomes the name, with an empty value.
      std::string_view name = sequence.substr(0, eq);
      std::string_view value =
          eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
      pairs.emplace_back(form_decode(name), form_decode(value));
    }
    // After the last piece this is size() + 1, which ends the loop.
    start = end + 1;
  }
  return pairs;
}

// The "=" is written even for an empty value, so a pair read from "b" is written back as "b=".
std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i != 0) out += '&';
    form_encode(out, pairs[i].first);
    out += '=';
    form_encode(out, pairs[i].second);
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  form_encode(out, text);
  return out;
}

// "+" is left as it is. The result is raw bytes: it may contain NUL or invalid UTF-8, as nothing
// is repaired here.
std::string percent_decode(std::string_view input) {
  std::string out;
  percent_decode_into(out, input, false);
  return out;
}

}  // namespace vellumark
