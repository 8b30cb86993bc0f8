#pragma once

#include <string>
#include <string_view>

namespace lumaro::bridge {

// `text` as a JSON string literal that is also safe inside evaluated script: quotes,
// backslashes, control characters, U+2028 and U+2029 escaped; invalid UTF-8 becomes U+FFFD.
std::string jsonStringLiteral(std::string_view text);

// window.__deliver(<id>,<json>);  — the answer of an asynchronous call, as one string.
std::string deliveryScript(std::string_view requestId, std::string_view jsonText);

// window.__subsUpdate && window.__subsUpdate(<json>);  — one pushed snapshot.
std::string pushScript(std::string_view jsonText);

// window.__notice && window.__notice(<json>);  — one notice for the user.
std::string noticeScript(std::string_view jsonText);

}  // namespace lumaro::bridge
