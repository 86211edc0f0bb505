#include "assets/asset_table.h"
#include "shell_app.h"

int main(int argc, char** argv) { return helmbay::runShell(argc, argv, helmbay_ui_assets()); }
