#include "audio/dispositivo.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace k7 {
namespace {

constexpr int TAXA = 44100;
constexpr std::size_t QUADROS_PADRAO = 256;
constexpr std::size_t QUADROS_MINIMOS = 32;
constexpr std::size_t QUADROS_MAXIMOS = 4096;

std::size_t quadrosValidos(std::size_t pedidos) {
  if (pedidos == 0) return QUADROS_PADRAO;
  return std::clamp(pedidos, QUADROS_MINIMOS, QUADROS_MAXIMOS);
}

#ifdef __linux__
// ALSA and JACK print dozens of lines to standard error while PortAudio probes them, most of them
// on every machine without a card or without a JACK server. Both are loaded with PortAudio, so
// their own quiet switches are looked up in the process instead of linking them a second time.
void alsaCalado(const char*, int, const char*, int, const char*, ...) {}
void jackCalado(const char*) {}

void silenciarBibliotecasDeSom() {
  using DefineAlsa = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
  using DefineJack = void (*)(void (*)(const char*));
  if (auto f = reinterpret_cast<DefineAlsa>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) f(&alsaCalado);
  if (auto f = reinterpret_cast<DefineJack>(dlsym(RTLD_DEFAULT, "jack_set_error_function"))) f(&jackCalado);
  if (auto f = reinterpret_cast<DefineJack>(dlsym(RTLD_DEFAULT, "jack_set_info_function"))) f(&jackCalado);
}

void nomearThread(const char* nome) {
  pthread_setname_np(pthread_self(), nome);
}
#else
void silenciarBibliotecasDeSom() {}
void nomearThread(const char*) {}
#endif

// PortAudio is initialised while something uses it and terminated after the last user lets go;
// its own initialise/terminate pair is not safe to run from two threads at once.
class SessaoPortAudio {
 public:
  static std::shared_ptr<SessaoPortAudio> obter() {
    std::lock_guard trava(mutex());
    static std::weak_ptr<SessaoPortAudio> atual;
    if (auto s = atual.lock()) return s;
    silenciarBibliotecasDeSom();
    if (Pa_Initialize() != paNoError) return nullptr;
    std::shared_ptr<SessaoPortAudio> s(new SessaoPortAudio, [](SessaoPortAudio* p) {
      {
        std::lock_guard t(mutex());
        Pa_Terminate();
      }
      delete p;
    });
    atual = s;
    return s;
  }

 private:
  SessaoPortAudio() = default;
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
};

// Calls the renderer once per buffer period on its own thread, on a fixed grid of the steady
// clock, so the pace is exact over time however long each render takes. A render that ends after
// its buffer was due is an underrun, as on a card; the periods it overran are dropped and the grid
// goes on from the present, instead of rushing through the backlog.
class Relogio {
 public:
  Relogio(int canais, std::size_t quadros) : canais_(canais), quadros_(quadros) {}
  ~Relogio() { parar(); }

  void iniciar(Renderizador r) {
    parar();
    if (!r) return;
    parar_.store(false);
    thread_ = std::thread([this, r = std::move(r)] { rodar(r); });
  }

  void parar() {
    if (!thread_.joinable()) return;
    parar_.store(true);
    thread_.join();
  }

  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

 private:
  void rodar(const Renderizador& r) {
    using Tempo = std::chrono::steady_clock;
    nomearThread("k7-audio-nulo");
    std::vector<float> buffer(quadros_ * static_cast<std::size_t>(canais_));
    const auto periodo = std::chrono::duration_cast<Tempo::duration>(
        std::chrono::duration<double>(static_cast<double>(quadros_) / TAXA));
    auto vez = Tempo::now();
    while (!parar_.load(std::memory_order_relaxed)) {
      r(buffer.data(), quadros_, canais_);
      vez += periodo;
      const auto agora = Tempo::now();
      if (agora > vez) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
        vez += (agora - vez) / periodo * periodo;
      }
      std::this_thread::sleep_until(vez);
    }
  }

  const int canais_;
  const std::size_t quadros_;
  std::thread thread_;
  std::atomic<bool> parar_{false};
  std::atomic<std::uint64_t> underruns_{0};
};

class DispositivoNulo final : public Dispositivo {
 public:
  explicit DispositivoNulo(std::size_t quadros) : quadros_(quadros), relogio_(2, quadros) {}
  ~DispositivoNulo() override { parar(); }

  std::string nome() const override { return "nulo"; }
  bool nulo() const override { return true; }
  int canais() const override { return 2; }
  int canaisMaximos() const override { return 2; }
  int taxa() const override { return TAXA; }
  std::size_t quadrosPorBuffer() const override { return quadros_; }
  void iniciar(Renderizador r) override { relogio_.iniciar(std::move(r)); }
  void parar() override { relogio_.parar(); }
  std::uint64_t underruns() const override { return relogio_.underruns(); }

 private:
  const std::size_t quadros_;
  Relogio relogio_;
};

class DispositivoPortAudio final : public Dispositivo {
 public:
  // Null when the device cannot be opened with any channel count we use.
  static std::unique_ptr<DispositivoPortAudio> abrir(std::shared_ptr<SessaoPortAudio> sessao, PaDeviceIndex indice,
                                                     std::size_t quadros) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(indice);
    if (!info || info->maxOutputChannels < 2) return nullptr;
    std::unique_ptr<DispositivoPortAudio> d(new DispositivoPortAudio(std::move(sessao), info, quadros));
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    if (api && api->type == paALSA && info->name && dispositivoVirtualEstereo(info->name)) d->canaisMaximos_ = 2;
    // A card that lists four outputs may still refuse them in this mode; stereo is the fallback.
    const std::vector<int> tentativas = d->canaisMaximos_ >= 4 ? std::vector<int>{4, 2} : std::vector<int>{2};
    for (int canais : tentativas) {
      PaStreamParameters saida{};
      saida.device = indice;
      saida.channelCount = canais;
      saida.sampleFormat = paFloat32;
      saida.suggestedLatency = info->defaultLowOutputLatency;
      d->canais_ = canais;
      if (Pa_OpenStream(&d->stream_, nullptr, &saida, TAXA, static_cast<unsigned long>(quadros), paNoFlag,
                        &DispositivoPortAudio::chamada, d.get()) == paNoError) {
        return d;
      }
      d->stream_ = nullptr;
    }
    return nullptr;
  }

  ~DispositivoPortAudio() override {
    parar();
    if (stream_) Pa_CloseStream(stream_);
  }

  std::string nome() const override { return nome_; }
  int canais() const override { return canais_; }
  int canaisMaximos() const override { return canaisMaximos_; }
  int taxa() const override { return TAXA; }
  std::size_t quadrosPorBuffer() const override { return quadros_; }

  void iniciar(Renderizador r) override {
    parar();
    if (!r) return;  // nothing to play; calling an empty renderer would end the program
    renderizador_ = std::move(r);
    if (Pa_StartStream(stream_) == paNoError) {
      rodando_ = true;
      contagemVista_ = chamadas_.load(std::memory_order_relaxed);
      vistaEm_ = std::chrono::steady_clock::now();
      return;
    }
    // The card went away between opening and starting: keep the pace without it, so the program
    // behaves as it would with the card.
    substituto_ = std::make_unique<Relogio>(canais_, quadros_);
    substituto_->iniciar(renderizador_);
  }

  void parar() override {
    if (rodando_) {
      Pa_StopStream(stream_);
      rodando_ = false;
    }
    if (substituto_) substituto_->parar();
  }

  std::uint64_t underruns() const override {
    return underruns_.load(std::memory_order_relaxed) + (substituto_ ? substituto_->underruns() : 0);
  }

  // PortAudio ends a stream whose card fails; some hosts instead leave it open and silent, so a
  // stream that stopped calling for a while counts as gone too.
  bool perdido() override {
    if (!rodando_) return false;
    if (Pa_IsStreamActive(stream_) != 1) return true;
    const auto agora = std::chrono::steady_clock::now();
    const std::uint64_t n = chamadas_.load(std::memory_order_relaxed);
    if (n != contagemVista_) {
      contagemVista_ = n;
      vistaEm_ = agora;
      return false;
    }
    return agora - vistaEm_ > std::chrono::seconds(2);
  }

 private:
  DispositivoPortAudio(std::shared_ptr<SessaoPortAudio> sessao, const PaDeviceInfo* info, std::size_t quadros)
      : sessao_(std::move(sessao)),
        nome_(info->name ? info->name : ""),
        canaisMaximos_(info->maxOutputChannels),
        quadros_(quadros) {}

  // Runs on PortAudio's audio thread.
  static int chamada(const void*, void* saida, unsigned long quadros, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags estado, void* dados) {
    auto* d = static_cast<DispositivoPortAudio*>(dados);
    if (estado & paOutputUnderflow) d->underruns_.fetch_add(1, std::memory_order_relaxed);
    d->chamadas_.fetch_add(1, std::memory_order_relaxed);
    d->renderizador_(static_cast<float*>(saida), quadros, d->canais_);
    return paContinue;
  }

  std::shared_ptr<SessaoPortAudio> sessao_;  // first member: PortAudio outlives the stream
  std::string nome_;
  int canais_ = 2;
  int canaisMaximos_ = 2;
  std::size_t quadros_;
  PaStream* stream_ = nullptr;
  Renderizador renderizador_;
  bool rodando_ = false;
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<std::uint64_t> chamadas_{0};
  std::uint64_t contagemVista_ = 0;
  std::chrono::steady_clock::time_point vistaEm_;
  std::unique_ptr<Relogio> substituto_;
};

}  // namespace

bool dispositivoVirtualEstereo(std::string_view nome) {
  for (std::string_view v : {"default", "sysdefault", "pulse", "pipewire", "dmix"}) {
    // PortAudio's ALSA names are the plug-in's name, sometimes followed by the card's: "sysdefault:CARD=PCH".
    if (nome == v || (nome.size() > v.size() && nome.substr(0, v.size()) == v && nome[v.size()] == ':')) return true;
  }
  return false;
}

std::vector<DescricaoDeDispositivo> listarDispositivos() {
  std::vector<DescricaoDeDispositivo> lista;
  auto sessao = SessaoPortAudio::obter();
  if (!sessao) return lista;
  const PaDeviceIndex n = Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < n; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxOutputChannels <= 0) continue;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    const bool virtualEstereo = api && api->type == paALSA && info->name && dispositivoVirtualEstereo(info->name);
    lista.push_back({i, info->name ? info->name : "", virtualEstereo ? 2 : info->maxOutputChannels});
  }
  return lista;
}

std::unique_ptr<Dispositivo> abrirDispositivo(const OpcoesDeSaida& opcoes) {
  const std::size_t quadros = quadrosValidos(opcoes.quadrosPorBuffer);
  if (opcoes.mudo) return std::make_unique<DispositivoNulo>(quadros);
  auto sessao = SessaoPortAudio::obter();
  if (!sessao) return std::make_unique<DispositivoNulo>(quadros);
  PaDeviceIndex indice = paNoDevice;
  if (opcoes.dispositivo.empty()) {
    indice = Pa_GetDefaultOutputDevice();
  } else {
    for (PaDeviceIndex i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info && info->maxOutputChannels > 0 && info->name && opcoes.dispositivo == info->name) {
        indice = i;
        break;
      }
    }
  }
  if (indice == paNoDevice) return std::make_unique<DispositivoNulo>(quadros);
  if (auto d = DispositivoPortAudio::abrir(std::move(sessao), indice, quadros)) return d;
  return std::make_unique<DispositivoNulo>(quadros);
}

}  // namespace k7
