#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/janela/tema.h"

int main(int argc, char** argv) {
  // Widgets need an application object; without a display the offscreen platform serves.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  k7::tema::aplicar(app);
  return RUN_ALL_TESTS();
}
