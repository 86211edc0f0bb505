#include "window/render_backend.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using helmbay::window::chooseRenderBackend;
using helmbay::window::isSoftwareRasterizer;
using helmbay::window::RenderBackend;

struct Case {
    const char* setting;
    std::optional<const char*> renderer;  // nullopt: no OpenGL context could be made
    RenderBackend expected;
    bool unknown;
};

TEST(RenderBackend, TheSettingWinsAndAutoFollowsTheRenderer) {
    const Case cases[] = {
        // Automatic: software rasterizers and no OpenGL at all draw in software.
        {"", "llvmpipe (LLVM 15.0.6, 256 bits)", RenderBackend::Software, false},
        {"auto", "softpipe", RenderBackend::Software, false},
        {" AUTO ", "Mesa X11 Software Rasterizer", RenderBackend::Software, false},
        {"", "Google SwiftShader", RenderBackend::Software, false},
        {"", std::nullopt, RenderBackend::Software, false},
        {"", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", RenderBackend::Hardware, false},
        {"auto", "NVIDIA GeForce GTX 1650/PCIe/SSE2", RenderBackend::Hardware, false},
        // A fixed choice holds whatever the renderer.
        {"software", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", RenderBackend::Software,
         false},
        {"Hardware", "llvmpipe (LLVM 15.0.6, 256 bits)", RenderBackend::Hardware, false},
        {"hardware", std::nullopt, RenderBackend::Hardware, false},
        // An unknown setting is reported and counts as automatic.
        {"gpu", "llvmpipe (LLVM 15.0.6, 256 bits)", RenderBackend::Software, true},
        {"fast", "Mesa Intel(R) Iris(R) Xe Graphics", RenderBackend::Hardware, true},
    };
    for (const Case& c : cases) {
        const std::optional<QString> renderer =
            c.renderer ? std::optional<QString>(QString::fromUtf8(*c.renderer)) : std::nullopt;
        bool unknown = !c.unknown;
        EXPECT_EQ(chooseRenderBackend(QString::fromUtf8(c.setting), renderer, &unknown), c.expected)
            << c.setting << " / " << (c.renderer ? *c.renderer : "no OpenGL");
        EXPECT_EQ(unknown, c.unknown) << c.setting;
    }
}

TEST(RenderBackend, AHardwareRendererIsNotTakenForASoftwareOne) {
    // "LLVM" alone names the shader compiler of hardware drivers too.
    EXPECT_FALSE(isSoftwareRasterizer(QStringLiteral("AMD Radeon RX 6600 (LLVM 15.0.6)")));
    EXPECT_TRUE(isSoftwareRasterizer(QStringLiteral("LLVMPIPE (LLVM 15.0.6, 256 bits)")));
    EXPECT_FALSE(isSoftwareRasterizer(QString()));
}

}  // namespace
