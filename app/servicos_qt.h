/*
 * Declares the Qt versions of Dialogo and AbridorDeUrl; both are final, so nothing derives from
 * them.
 */
#pragma once
#include "native/servicos.h"

class QWidget;

namespace k7 {

class DialogoQt final : public Dialogo {
 public:
  std::optional<std::string> escolherPasta(const std::string& titulo) override;
};

class AbridorQt final : public AbridorDeUrl {
 public:
  bool abrir(const std::string& url) override;
};

}  // namespace k7
