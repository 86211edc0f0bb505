#include <gtest/gtest.h>

#include <QApplication>

// Some suites run Qt networking, which needs an application object and its event loop; the
// window suites need widgets, so the application is a widget application on the offscreen
// platform unless another one is chosen.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
