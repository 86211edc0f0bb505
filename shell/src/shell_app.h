#pragma once

#include "assets/asset_table.h"

#include <QStringList>

namespace helmbay {

// Runs the Shell in its fixed start-up order and returns the process's exit status.
int runShell(int argc, char** argv, const assets::AssetTable& table);

}  // namespace helmbay
