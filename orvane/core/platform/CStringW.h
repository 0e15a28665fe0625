#pragma once
// The wide string class of the host platform; the library only builds, copies and searches it.
#include <string>

using CStringW = std::wstring;
