/*
 * Picks between the hardware and software scene-graph renderers. applyRenderBackend reads
 * HELMBAY_RENDERING and probes OpenGL only when the setting leaves the choice open. It passes both
 * to chooseRenderBackend and switches Qt Quick to software only when that is the answer.
 */
#include "window/render_backend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <array>
#include <cstdio>

namespace helmbay::window {

// Matches by substring after lowering case, so any renderer string that contains one of these
// names, in any letter case, counts as software.
bool isSoftwareRasterizer(const QString& glRenderer) {
    static constexpr std::array kNames = {"llvmpipe", "softpipe", "software rasterizer", "swrast",
                                          "swiftshader"};
    const QString name = glRenderer.toLower();
    for (const char* software : kNames) {
        if (name.contains(QLatin1String(software))) {
            return true;
        }
    }
    return false;
}

RenderBackend chooseRenderBackend(const QString& setting, const std::optional<QString>& glRenderer,
                                  bool* unknownSetting) {
    const QString value = setting.trimmed().toLower();
    // Empty and "auto" are known values; "gpu", say, sets the flag and then falls through to the
    // automatic choice below.
    if (unknownSetting != nullptr) {
        *unknownSetting =
            !(value.isEmpty() || value == QLatin1String("auto") ||
              value == QLatin1String("software") || value == QLatin1String("hardware"));
    }
    if (value == QLatin1String("software")) {
        return RenderBackend::Software;
    }
    if (value == QLatin1String("hardware")) {
        return RenderBackend::Hardware;
    }
    // In the automatic choice, having no OpenGL context at all also means software.
    if (!glRenderer || isSoftwareRasterizer(*glRenderer)) {
        return RenderBackend::Software;
    }
    return RenderBackend::Hardware;
}

namespace {

// The renderer's name of a throw-away OpenGL context, or nullopt when none can be made.
std::optional<QString> probeGlRenderer() {
    QOpenGLContext context;
    if (!context.create()) {
        return std::nullopt;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    // An offscreen surface lets the context be made current without any window.
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return std::nullopt;
    }
    // glGetString may return null; that yields nullopt, as a failed context does.
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QString> renderer =
        name != nullptr ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt;
    context.doneCurrent();
    return renderer;
}

}  // namespace

// Qt's own variables take precedence, so in that case nothing is probed or printed.
void applyRenderBackend() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        return;
    }
    const QString setting = qEnvironmentVariable("HELMBAY_RENDERING");
    const QString value = setting.trimmed().toLower();
    // A fixed choice needs no probe.
    const bool fixed = value == QLatin1String("software") || value == QLatin1String("hardware");
    bool unknown = false;
    const RenderBackend backend = chooseRenderBackend(
        setting, fixed ? std::optional<QString>() : probeGlRenderer(), &unknown);
    if (unknown) {
        std::fprintf(stderr,
                     "helmbay: HELMBAY_RENDERING=%s is not software, hardware or auto; "
                     "choosing automatically\n",
                     qPrintable(setting));
    }
    // The hardware choice leaves Qt's default graphics API untouched.
    if (backend == RenderBackend::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace helmbay::window
