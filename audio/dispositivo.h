#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace k7 {

// Fills `quadros` interleaved frames of `canais` channels. Runs on the audio thread: it must not
// lock, allocate, free, log, do I/O or throw.
using Renderizador = std::function<void(float* intercalado, std::size_t quadros, int canais)>;

// Where the mixed sound goes: a sound card through PortAudio, or the null device, which keeps the
// same real-time pace on its own thread and discards the sound, so the program behaves alike
// without a sound card.
class Dispositivo {
 public:
  virtual ~Dispositivo() = default;
  virtual std::string nome() const = 0;
  // True for the null device: nothing is heard.
  virtual bool nulo() const { return false; }
  // Output channels in use: 4 when the device has at least four outputs, otherwise 2.
  virtual int canais() const = 0;
  // The device's own maximum output channel count (the routing reads it).
  virtual int canaisMaximos() const = 0;
  virtual int taxa() const = 0;
  virtual std::size_t quadrosPorBuffer() const = 0;
  // Starts calling `r` on the audio thread (a running renderer is stopped first); parar() returns
  // once it will not be called again, may be called any number of times, and the destructor calls
  // it. `r` must not call parar() itself; an empty `r` only stops.
  virtual void iniciar(Renderizador r) = 0;
  virtual void parar() = 0;
  // Buffers the device asked for that were not ready in time.
  virtual std::uint64_t underruns() const = 0;
  // True once a started device stopped asking for sound without being told to (a USB card
  // pulled out, the sound server gone). Asked now and then by the thread that started it.
  virtual bool perdido() { return false; }
};

struct OpcoesDeSaida {
  std::string dispositivo;             // empty: the system's default output; otherwise a name listarDispositivos() gave
  std::size_t quadrosPorBuffer = 256;  // 128 or 256 in use; 0 means 256, others are kept within 32..4096
  bool mudo = false;                   // the `mudo` start option: always the null device
};

struct DescricaoDeDispositivo {
  int indice = -1;
  std::string nome;
  int canaisMaximos = 0;
};

// ALSA's virtual outputs that stand for the desktop's sound server or a plug-in mixer ("default",
// "sysdefault", "pulse", "pipewire", "dmix"): they report 32 or more channels, but a stream of
// four there is mixed down by the desktop as if it were surround, which would put the headphone
// bus into the speakers. They count as stereo devices.
bool dispositivoVirtualEstereo(std::string_view nomeAlsa);

// The outputs PortAudio found (empty without a sound card). The list is read when PortAudio starts,
// so a card plugged in while a device is open shows up after it is closed.
std::vector<DescricaoDeDispositivo> listarDispositivos();

// The chosen or default device, or the null device (2 channels) when there is none, the name is
// unknown, it cannot be opened, or `mudo` is set. Never fails.
std::unique_ptr<Dispositivo> abrirDispositivo(const OpcoesDeSaida& opcoes);

}  // namespace k7
