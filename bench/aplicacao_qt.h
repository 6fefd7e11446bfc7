#pragma once
// The application object the drawing benchmarks need, on the offscreen platform so they run
// without a display. Made on first use, after benchmark_main has started.

#include <QApplication>

namespace k7 {

inline QApplication& aplicacaoQt() {
  static int argc = 1;
  static char nome[] = "bench_ui";
  static char* argv[] = {nome, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace k7
