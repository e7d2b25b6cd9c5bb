// Texts and values that a host, a file or a camera hands over, and what takes them apart.

#include <ptzd/Error.h>
#include <ptzd/PropertyBag.h>

#include <algorithm>
#include <memory>

#include "Listener.h"
#include "Target.h"
#include "common/Credentials.h"
#include "common/Numbers.h"
#include "common/Printable.h"
#include "drivers/kit/AddressLogins.h"
#include "platform/CodePages.h"
#include "platform/LetterCase.h"
#include "platform/RequestText.h"
#include "platform/XmlDocument.h"
#include "support/FakeClock.h"
#include "support/FakeInternet.h"
#include "transport/HTTP.h"
#include "transport/HTTPClient.h"
#include "transport/Split2DModule.h"
#include "transport/StringEncoding.h"

namespace ptzd::fuzz {

namespace {

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// An answer, or the error that is documented for it.
template <typename Call>
void Try(const Call& call) {
  try {
    call();
  } catch (const Error& error) {
    Demand(error.Number() != 0, "an error has a number");
  }
}

std::size_t CountOf(const XmlNode& node) {
  std::size_t count = 1 + node.Attributes.size();
  for (const auto& child : node.Children) count += CountOf(child);
  return count;
}

}  // namespace

void Options(std::string_view input) {
  PropertyBag bag;
  try {
    bag.Contents(BytesOf(input));
  } catch (const Error&) {
    Demand(bag.Values().empty(), "contents that are refused change nothing");
    return;
  }
  PropertyBag again;
  again.Contents(bag.Contents());
  Demand(again.Contents() == bag.Contents(), "contents are read as they were written");
  for (const auto& [name, value] : bag.Values()) {
    Try([&, &key = name] { bag.Text(key); });
    Try([&, &key = name] { bag.Long(key, 0); });
    Try([&, &key = name] { bag.Integer(key, 0); });
    Try([&, &key = name] { bag.Single(key, 0); });
    Try([&, &key = name] { bag.Boolean(key, false); });
  }
}

void Url(std::string_view input) {
  const std::string text(input);
  const auto logins = LoginsOf(text);
  MaskedLogins masked;
  masked.Set(logins);
  // Not where one of the library's own words stands, which stay as they are.
  const auto shown = MaskCredentials("camera " + text);
  for (const auto& login : logins)
    Demand(login.Password.size() < 16 || shown.find(login.Password) == shown.npos, "passwords are masked");
  HasLogin(text);
  Printable(text);

  for (const auto& parts : {CrackUrl(text), ParseUrl(text)})
    for (const auto* part :
         {&parts.HostName, &parts.UserName, &parts.Password, &parts.UrlPath, &parts.ExtraInfo})
      Demand(("http://" + text).find(*part) != std::string::npos, "the parts of a URL stand in it");
  const auto encoded = UrlEncode(text);
  Demand(!HasLineBreakOrNul(encoded), "what is encoded is one line");
  PercentDecode(text);
  PercentDecode(encoded);
}

void Split(std::string_view input) {
  const auto parts = PartsOf(input);
  const auto rowSeparator = parts.size() > 1 ? parts[0] : "\r\n";
  const auto fieldSeparator = parts.size() > 2 ? parts[1] : "=";
  const auto text = parts.back();
  const auto rows = ptzd::Split(text, rowSeparator);
  auto row = rows.begin();
  for (const auto& [first, second] : Split2D(text, rowSeparator, fieldSeparator)) {
    Demand(row != rows.end(), "both have the same rows");
    const auto fields = ptzd::Split(*row++, fieldSeparator);
    Demand(first == fields[0], "the first field");
    Demand(second == (fields.size() > 1 ? fields[1] : ""), "the second field");
  }
  Demand(row == rows.end(), "all rows");
  std::string whole;
  for (const auto& one : rows)
    whole.append(whole.empty() && &one == rows.data() ? "" : rowSeparator).append(one);
  Demand(whole == text, "nothing is lost");

  Try([&] { Val(text); });
  Try([&] { NumberFromText(text); });
  Try([&] { Int16FromHex(text); });
}

void Xml(std::string_view input) {
  XmlDocument document;
  if (!document.LoadXml(input)) {
    Demand(document.DocumentElement() == nullptr, "what is refused is not there");
    Demand(document.ParseError().ErrorCode < 0, "and has a reason");
    return;
  }
  const auto& root = *document.DocumentElement();
  Demand(CountOf(root) <= 2 * XmlDocument::MaxParts + input.size(), "no more than was written");
  root.Text();
  for (const auto* node : document.SelectNodes("rcp/result/str")) node->Text();
  for (const auto* node : root.SelectNodes("preset")) node->Attribute("id");
  Demand(root.SelectSingleNode("a/b") == nullptr || root.SelectSingleNode("a") != nullptr,
         "paths begin at the top");
}

void CodePages(std::string_view input) {
  constexpr std::int32_t pages[] = {CodePage1252, CodePageUtf8, 1251, 932, 28591, 0, -1, 20127};
  const auto page =
      input.empty() ? CodePage1252 : pages[static_cast<unsigned char>(input[0]) % std::size(pages)];
  const auto bytes = BytesOf(input.substr(input.empty() ? 0 : 1));
  const auto text = DecodeBytes(bytes, page);
  const auto back = EncodeText(text, page);
  if (page == CodePage1252) Demand(std::ranges::equal(back, bytes), "every byte comes back");
  Demand(DecodeBytes(EncodeText(DecodeBytes(back, page), page), page) == DecodeBytes(back, page),
         "there and back is the same");
  const std::string raw(bytes.begin(), bytes.end());
  EncodeText(raw, page);
  Utf16FromUtf8(raw);
  const auto lower = LowerCase(raw);
  Demand(LowerCase(lower) == lower, "lower case stays lower case");
}

void Headers(std::string_view input) {
  const auto parts = PartsOf(input);
  /// Answers with the block as it is, which a camera's HTTP layer would have had to make of it.
  class Net final : public test::FakeInternet {
   public:
    explicit Net(std::string_view block) : Block_(block) {}

    bool QueryRawHeaders(InternetHandle, std::span<char> buffer, std::uint32_t& length) override {
      length = static_cast<std::uint32_t>(Block_.size());
      if (Block_.size() >= buffer.size()) return false;
      Block_.copy(buffer.data(), Block_.size());
      buffer[Block_.size()] = 0;
      return true;
    }

   private:
    const std::string_view Block_;
  } net(parts.front());
  net.Replies.push_back({.Body = std::string(parts.back())});

  test::FakeClock clock;
  HTTPClient client(net, clock, Teller(std::make_shared<Listener>(), "QVPTZ.Axis", 1));
  std::string text;
  client.GetResource("http://user:word@camera1/", "", "");
  const auto code = client.GetResultCode(text);
  Demand(code.empty() || code.size() == 3, "a code has three digits");
  Demand(client.GetHeader().size() <= 4 * 2048, "no more of a header block is kept");
}

}  // namespace ptzd::fuzz
