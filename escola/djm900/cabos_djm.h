#pragma once
// The back panel: every jack and whether a cable is in it. Power needs both the mains lead and
// the power switch; a channel hears its source only through the jack its source is wired to.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace k7 {

class CabosDJM {
 public:
  // Every jack, the fixed ones first, then each channel's three inputs ("ch1-digital", ...).
  static const std::vector<std::string>& jacks();
  static bool ehJack(std::string_view nome);
  // The input jack of channel k (0-based) for a source type as the options name it ("CD",
  // "LINE"); a type the channel has no jack for gives a name that is no jack.
  static std::string jackDaEntrada(int k, std::string_view tipo);

  // Plugged from the start: mains, power and master 1, booth and each microphone when the
  // program gives them a node, and on each channel the jack its source (`ligacao`) is wired to.
  CabosDJM(const std::array<std::string, 4>& ligacao, bool booth, bool mic1, bool mic2);

  bool plugado(std::string_view jack) const;
  // False, with nothing changed, for a name that is no jack.
  bool plugar(std::string_view jack, bool plugado);
  bool ligado() const { return plugado("ac") && plugado("power"); }
  bool saidaMaster() const { return plugado("master1") || plugado("master2"); }
  const std::map<std::string, bool, std::less<>>& mapa() const { return cabos_; }

 private:
  std::map<std::string, bool, std::less<>> cabos_;
};

}  // namespace k7
