#pragma once

#include <QString>

#include <optional>

namespace helmbay::window {

// How the window draws the web view. On a machine whose OpenGL is a software rasterizer (a
// virtual display, a remote session, no graphics driver) the scene graph's OpenGL path renders
// every frame into a texture and reads it back, which costs several times what the scene graph's
// own software renderer does; there the Shell draws in software. With a graphics driver it keeps
// the hardware path.
enum class RenderBackend { Hardware, Software };

// True for the renderer names of the software OpenGL implementations.
bool isSoftwareRasterizer(const QString& glRenderer);

// The choice from the HELMBAY_RENDERING setting ("software", "hardware" or "auto"; empty is
// "auto") and the OpenGL renderer's name (nullopt when no OpenGL context could be made). An
// unknown setting counts as "auto"; *unknownSetting then tells the caller to say so.
RenderBackend chooseRenderBackend(const QString& setting, const std::optional<QString>& glRenderer,
                                  bool* unknownSetting = nullptr);

// Applies the choice for this process. Call once after the application object exists and before
// the first web view. Leaves everything as it is when the user chose the scene graph's backend
// through Qt's own variables (QT_QUICK_BACKEND, QSG_RHI_BACKEND).
void applyRenderBackend();

}  // namespace helmbay::window
