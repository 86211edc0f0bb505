#pragma once

#include "assets/asset_table.h"

#include <QWebEngineUrlSchemeHandler>

namespace helmbay::assets {

// Answers every request of the app's origin from the built-in asset table.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(AssetTable table, QObject* parent);

    // Registers the secure scheme; must run before the application object exists.
    static void registerScheme();

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    AssetTable table_;
};

}  // namespace helmbay::assets
