/*
 * Creates command objects that do nothing but keep two process-wide counts, one of live objects
 * and one of all ever made.
 */
#include "companions/VexlCommand.h"

#include <atomic>

#include "orvane/core/platform/IVexlCommand.h"

namespace orvane {
namespace {

// Atomic, so objects may be created and deleted on different threads without losing a count.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_created{0};

// Opaque to the library; it only counts itself.
class VexlCommand : public IVexlCommand {
public:
    VexlCommand() {
        ++g_live;
        ++g_created;
    }
    ~VexlCommand() override { --g_live; }
    VexlCommand(const VexlCommand&) = delete;
    VexlCommand& operator=(const VexlCommand&) = delete;
};

}  // namespace

std::size_t LiveVexlCommandCount() { return g_live.load(); }

std::size_t CreatedVexlCommandCount() { return g_created.load(); }

}  // namespace orvane

// The caller must delete the object.
IVexlCommand* IVexlCommandFactory::CreateInstance() { return new orvane::VexlCommand(); }
