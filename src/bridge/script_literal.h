#pragma once

#include <string>
#include <string_view>

namespace lumaro::bridge {

// `text` as a JSON string literal that is also safe inside evaluated script: quotes,
// backslashes, control characters, U+2028 and U+2029 escaped; invalid UTF-8 becomes U+FFFD.
std::string jsonStringLiteral(std::string_view text);
// Appends what jsonStringLiteral(text) puts between its quotes. Escaping works character by
// character, so the body of a text is the bodies of its parts joined, when each part is whole
// UTF-8: a long answer's literal can be put together from parts escaped once.
void appendJsonStringBody(std::string& out, std::string_view text);

// A text kept together with its literal, for a long answer asked for again and again.
struct TextWithLiteral {
  std::string text;
  std::string literal;  // jsonStringLiteral(text)
};

// window.__deliver(<id>,<json>);  — the answer of an asynchronous call, as one string.
std::string deliveryScript(std::string_view requestId, std::string_view jsonText);

// window.__subsUpdate && window.__subsUpdate(<json>);  — one pushed snapshot.
std::string pushScript(std::string_view jsonText);

// window.__notice && window.__notice(<json>);  — one notice for the user.
std::string noticeScript(std::string_view jsonText);

}  // namespace lumaro::bridge
