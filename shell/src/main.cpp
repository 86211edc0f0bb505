#include "assets/asset_table.h"
#include "shell_app.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // The engine's compositor hands this process a full-window picture for every frame it draws.
    // With glibc's self-adjusting threshold, once such a block has been freed the next ones come
    // from the heap, where freed pictures stay resident (tens of MiB while anything animates). A
    // fixed threshold keeps every block of 1 MiB or more in a mapping of its own, returned to the
    // system when it is freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    return helmbay::runShell(argc, argv, helmbay_ui_assets());
}
