#pragma once

namespace tessaly {

// Whether a character may begin, or stand in, a name that every XML 1.0
// reader accepts, strict and namespace-aware ones included (no ':').
bool IsXMLNameStartChar(char32_t c);
bool IsXMLNameChar(char32_t c);

} // namespace tessaly
