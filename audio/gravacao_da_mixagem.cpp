/*
 * Carries the mix from the audio thread to disk. CapturaRender pushes each quantum's left and
 * right into an AnelEstereo while a flag it shares with CaptureNode is set. Gravador's writer
 * thread drains the ring in batches every 40 ms and hands them to ArquivoWav, which turns them
 * into 24-bit samples, appends them and patches the two WAV size fields. iniciar resets the ring,
 * starts the thread and arms the tap last; parar disarms, raises the stop flag and joins.
 */
#include "audio/gravacao_da_mixagem.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#ifdef __linux__
#include <pthread.h>
#endif

namespace k7 {

// ---------------------------------------------------------------------------------------------
// Ring

AnelEstereo::AnelEstereo(std::size_t quadros)
    : mascara_(std::bit_ceil(std::max<std::size_t>(quadros, 256)) - 1), dados_(2 * (mascara_ + 1)) {}

// Producer side. The counters only grow and are masked on use. With 262144 slots, e = 262149 and
// leitura = 10 leave 262144 − 262139 = 5 free, so a push of 6 is refused whole and adds 6 to
// perdidos_.
bool AnelEstereo::empurrar(const float* l, const float* r, std::size_t n) {
  const std::uint64_t e = escrita_.load(std::memory_order_relaxed);
  const std::uint64_t livres = mascara_ + 1 - (e - leitura_.load(std::memory_order_acquire));
  if (n > livres) {
    perdidos_.fetch_add(n, std::memory_order_relaxed);
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = ((e + i) & mascara_) * 2;
    dados_[k] = l[i];
    dados_[k + 1] = r[i];
  }
  // Release publishes the samples written above before the reader can see the new count.
  escrita_.store(e + n, std::memory_order_release);
  return true;
}

std::size_t AnelEstereo::tirar(float* destino, std::size_t max) {
  const std::uint64_t l = leitura_.load(std::memory_order_relaxed);
  // The acquire on escrita_ makes the pushed samples visible; the release store below hands the
  // slots back to the producer.
  const std::size_t n = std::min<std::uint64_t>(max, escrita_.load(std::memory_order_acquire) - l);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = ((l + i) & mascara_) * 2;
    destino[2 * i] = dados_[k];
    destino[2 * i + 1] = dados_[k + 1];
  }
  leitura_.store(l + n, std::memory_order_release);
  return n;
}

void AnelEstereo::zerar() {
  escrita_.store(0);
  leitura_.store(0);
  perdidos_.store(0);
}

// ---------------------------------------------------------------------------------------------
// Tap node

namespace {
class CapturaRender final : public NoRender {
 public:
  CapturaRender(std::shared_ptr<AnelEstereo> anel, std::shared_ptr<std::atomic<bool>> armado)
      : NoRender(1, 0), anel_(std::move(anel)), armado_(std::move(armado)) {}
  bool puxadoSempre() const override { return true; }
  // Audio thread: one quantum into the ring, or nothing while disarmed.
  void processar(const InfoQuantum&) override {
    // Acquire pairs with the release in CaptureNode::armar.
    if (!armado_->load(std::memory_order_acquire)) return;
    const Barramento& e = *entradas[0];
    static constexpr float zero[QUANTUM] = {};
    const float* l = e.silencio ? zero : e.dados[0];
    // A silent input is read from a static zero quantum, and a mono input is copied to both sides.
    const float* r = e.silencio ? zero : (e.canais > 1 ? e.dados[1] : e.dados[0]);
    anel_->empurrar(l, r, QUANTUM);
  }

 private:
  std::shared_ptr<AnelEstereo> anel_;
  std::shared_ptr<std::atomic<bool>> armado_;
};
}  // namespace

CaptureNode::CaptureNode(Contexto& ctx, std::shared_ptr<AnelEstereo> anel)
    : CaptureNode(ctx, std::move(anel), std::make_shared<std::atomic<bool>>(false)) {}

// Node and render object share one flag, so armar on the UI thread reaches processar on the audio
// thread without a lock.
CaptureNode::CaptureNode(Contexto& ctx, std::shared_ptr<AnelEstereo> anel, std::shared_ptr<std::atomic<bool>> armado)
    : AudioNode(ctx, std::make_shared<CapturaRender>(std::move(anel), armado), 2, ChannelCountMode::explicit_,
                ChannelInterpretation::speakers),
      armado_(std::move(armado)) {}

void CaptureNode::armar(bool sim) {
  armado_->store(sim, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// WAV file

namespace {
constexpr int TAXA = 44100;
constexpr int CANAIS = 2;
constexpr int BYTES_POR_AMOSTRA = 3;
constexpr std::uint32_t BLOCO = CANAIS * BYTES_POR_AMOSTRA;
constexpr std::size_t CABECALHO = 44;

void le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// A RIFF size field cannot count past 4 GiB; past that the header says "as much as fits", which
// players read as "up to the end of the file".
std::uint32_t tamanhoDeDados(std::uint64_t quadros) {
  const std::uint64_t b = quadros * BLOCO;
  constexpr std::uint64_t MAX = 0xFFFFFFFFull - CABECALHO;
  // Caps the size at whole frames under 4 GiB: MAX = 4294967251 leaves remainder 1 by 6, so the
  // cap is 4294967250 bytes (715827875 frames), and the RIFF size of that plus 36 still fits in 32
  // bits.
  return static_cast<std::uint32_t>(std::min(b, MAX - MAX % BLOCO));
}
}  // namespace

std::vector<std::uint8_t> cabecalhoWav(std::uint64_t quadros) {
  std::vector<std::uint8_t> h(CABECALHO);
  const std::uint32_t dados = tamanhoDeDados(quadros);
  std::memcpy(&h[0], "RIFF", 4);
  le32(&h[4], dados + CABECALHO - 8);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  le32(&h[16], 16);
  le16(&h[20], 1);  // PCM
  le16(&h[22], CANAIS);
  le32(&h[24], TAXA);
  le32(&h[28], TAXA * BLOCO);
  le16(&h[32], BLOCO);
  le16(&h[34], BYTES_POR_AMOSTRA * 8);
  std::memcpy(&h[36], "data", 4);
  le32(&h[40], dados);
  return h;
}

ArquivoWav::ArquivoWav(const std::filesystem::path& caminho) {
  std::error_code ec;
  // Folder errors are dropped here; if the folder is still missing, fopen fails below and throws.
  if (caminho.has_parent_path()) std::filesystem::create_directories(caminho.parent_path(), ec);
#ifdef _WIN32
  f_ = _wfopen(caminho.c_str(), L"wb");
#else
  f_ = std::fopen(caminho.c_str(), "wb");
#endif
  if (!f_) throw std::runtime_error("Não consegui criar o arquivo da gravação: " + caminho.filename().string());
  // A header with zero sizes goes out first, so even an empty recording is a valid WAV.
  const auto h = cabecalhoWav(0);
  if (std::fwrite(h.data(), 1, h.size(), f_) != h.size() || std::fflush(f_) != 0) {
    std::fclose(f_);
    f_ = nullptr;
    throw std::runtime_error("Não consegui escrever a gravação: " + caminho.filename().string());
  }
}

ArquivoWav::~ArquivoWav() {
  if (f_) std::fclose(f_);
}

void ArquivoWav::escrever(const float* x, std::size_t n) {
  bytes_.resize(n * BLOCO);
  std::uint8_t* p = bytes_.data();
  for (std::size_t i = 0; i < n * CANAIS; ++i) {
    const float v = std::clamp(x[i], -1.0f, 1.0f);
    // Full scale maps to ±8388607, written as three little-endian bytes: 0.5 gives 4194303.5,
    // which lrint rounds to 4194304, bytes 00 00 40.
    const auto s = static_cast<std::int32_t>(std::lrint(static_cast<double>(v) * 8388607.0));
    *p++ = static_cast<std::uint8_t>(s);
    *p++ = static_cast<std::uint8_t>(s >> 8);
    *p++ = static_cast<std::uint8_t>(s >> 16);
  }
  // Samples first, then the sizes that count them: whatever moment the process dies at, the
  // header never claims more than the file holds.
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), f_) != bytes_.size() || std::fflush(f_) != 0)
    throw std::runtime_error("O disco recusou a gravação (cheio ou removido?).");
  quadros_ += n;
  atualizarCabecalho();
}

void ArquivoWav::atualizarCabecalho() {
  const auto h = cabecalhoWav(quadros_);
  // Only the RIFF size at offset 4 and the data size at offset 40 change; the last seek returns to
  // the end so the next escrever appends.
  bool ok = std::fseek(f_, 4, SEEK_SET) == 0 && std::fwrite(&h[4], 1, 4, f_) == 4 &&
            std::fseek(f_, 40, SEEK_SET) == 0 && std::fwrite(&h[40], 1, 4, f_) == 4 &&
            std::fseek(f_, 0, SEEK_END) == 0 && std::fflush(f_) == 0;
  if (!ok) throw std::runtime_error("O disco recusou a gravação (cheio ou removido?).");
}

// ---------------------------------------------------------------------------------------------
// Recorder

Gravador::Gravador(Contexto& ctx, AudioNode& fonte)
    : ctx_(ctx),
      anel_(std::make_shared<AnelEstereo>(QUADROS_DO_ANEL)),
      no_(ctx.criar<CaptureNode>(anel_)) {
  fonte.connect(no_);
}

Gravador::~Gravador() {
  // Stopping first joins the writer and disarms the tap before the node leaves the context.
  parar();
  ctx_.remover(no_);
}

void Gravador::iniciar(const std::filesystem::path& caminho) {
  parar();
  // The file is made before any state changes, so a throw leaves the recorder stopped with its old
  // path and counters.
  auto arquivo = std::make_unique<ArquivoWav>(caminho);
  caminho_ = caminho;
  // The ring is reset only after parar has joined the writer, and arming comes last, once the
  // writer thread exists.
  anel_->zerar();
  gravados_.store(0);
  temErro_.store(false);
  erro_.clear();
  parar_.store(false);
  thread_ = std::thread([this, a = std::move(arquivo)]() mutable { escrever(std::move(a)); });
  no_.armar(true);
}

std::string Gravador::parar() {
  if (!thread_.joinable()) return {};
  no_.armar(false);
  // The tap may still be inside the quantum it took before it saw the switch; the ring keeps
  // that quantum whole, and the writer drains everything once it is told to stop.
  parar_.store(true, std::memory_order_release);
  thread_.join();
  return erro();
}

std::string Gravador::erro() const {
  // erro_ is read only after the acquire on temErro_, which the writer sets with release once
  // erro_ is filled.
  return temErro_.load(std::memory_order_acquire) ? erro_ : std::string();
}

void Gravador::escrever(std::unique_ptr<ArquivoWav> arquivo) {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "k7-gravador");
#endif
  constexpr std::size_t LOTE = 8192;
  std::vector<float> buf(LOTE * 2);
  bool falhou = false;
  for (;;) {
    // The flag is read before draining, so after it is seen true, one more full drain runs before
    // the loop ends.
    const bool ultima = parar_.load(std::memory_order_acquire);
    std::size_t n;
    while ((n = anel_->tirar(buf.data(), LOTE)) > 0) {
      if (falhou) continue;  // keep draining so the tap never sees a full ring for nothing
      try {
        arquivo->escrever(buf.data(), n);
        gravados_.store(arquivo->quadros(), std::memory_order_relaxed);
      } catch (const std::exception& e) {
        erro_ = e.what();
        temErro_.store(true, std::memory_order_release);
        // After the first failure nothing more is written, so erro_ keeps the first message.
        falhou = true;
      }
    }
    if (ultima) break;
    // At 44.1 kHz, 40 ms is about 1764 frames, far below the 8192-frame batch and the 262144-frame
    // ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

}  // namespace k7
