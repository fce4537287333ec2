// The program entry of frustum-sync-recreate: starts the managed view group
// over once. It takes no arguments: any argument is a mistake that touches
// nothing (usage on stderr, exit status 2). A failure is one line on stderr,
// "frustum-sync-recreate: error: ...", and exit status 1, the file unchanged.
#include "console/console.h"
#include "run/entry.h"
#include "run/update_run.h"
#include "viewgroups/managed_group.h"

int main(int argc, char**) {
    if (argc > 1) {
        namespace console = frustum_sync::console;
        console::write(
            console::Stream::error,
            "usage: frustum-sync-recreate (no arguments); it replaces the view group \"");
        console::write(console::Stream::error, frustum_sync::viewgroups::kGroupName);
        console::write(console::Stream::error,
                       "\" by a new one built from data/ as a first run builds it, and "
                       "frustum-sync-preview --recreate shows what it would do");
        console::write(console::Stream::error, console::line_end());
        return 2;
    }
    return frustum_sync::run_job("frustum-sync-recreate",
                                 [] { frustum_sync::main(frustum_sync::ExistingGroup::recreate); });
}
