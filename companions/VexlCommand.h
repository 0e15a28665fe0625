#pragma once
// Live command objects made by IVexlCommandFactory::CreateInstance, so tests can find leaks.
#include <cstddef>

namespace orvane {

// Objects created and not yet deleted.
std::size_t LiveVexlCommandCount();
// Objects created since the process started.
std::size_t CreatedVexlCommandCount();

}  // namespace orvane
