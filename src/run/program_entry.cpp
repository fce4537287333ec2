// The program entry of frustum-sync: runs the update once and turns a failure
// into one line on stderr and exit status 1. Arguments and standard input are
// ignored.
#include "run/entry.h"
#include "run/update_run.h"

int main() {
    return frustum_sync::run_job("frustum-sync", [] { frustum_sync::main(); });
}
