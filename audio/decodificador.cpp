#include "audio/decodificador.h"

#include "base/arquivos.h"
#include "base/paginas_grandes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace k7 {
namespace {

// A music file has at most 7.1; more than this is a damaged or hostile header, and decoders
// allocate per channel before the first sample comes out.
constexpr int MAXIMO_DE_CANAIS = 8;
constexpr int TAXA_MINIMA = 1000;
constexpr int TAXA_MAXIMA = 768000;
constexpr int TAMANHO_DO_BUFFER_DE_LEITURA = 64 * 1024;

std::string textoDoErro(int erro) {
  char texto[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(erro, texto, sizeof texto) < 0) {
    std::snprintf(texto, sizeof texto, "erro %d", erro);
  }
  return texto;
}

[[noreturn]] void falhar(const std::string& frase, int erro) {
  throw ErroDeDecodificacao(frase + " (" + textoDoErro(erro) + ").");
}

// "3 horas", "90 minutos", "5 segundos": the cap as the user reads it.
std::string duracaoEmEstereo(std::size_t amostras) {
  const std::size_t segundos = amostras / (2 * AudioDecodificado::TAXA);
  if (segundos >= 7200 && segundos % 3600 == 0) return std::to_string(segundos / 3600) + " horas";
  if (segundos >= 120 && segundos % 60 == 0) return std::to_string(segundos / 60) + " minutos";
  return std::to_string(segundos) + (segundos == 1 ? " segundo" : " segundos");
}

void silenciarFfmpeg() {
  // A damaged file makes the demuxers and decoders print a line per bad packet to standard error;
  // the caller gets the one message that matters through the exception.
  static std::once_flag uma;
  std::call_once(uma, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The file in memory as FFmpeg's byte source: read and seek over the span.
struct Fonte {
  const std::uint8_t* dados;
  std::int64_t tamanho;
  std::int64_t pos = 0;

  static int ler(void* opaco, std::uint8_t* destino, int quantos) {
    auto* f = static_cast<Fonte*>(opaco);
    const std::int64_t resta = f->tamanho - f->pos;
    if (resta <= 0 || quantos <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(resta, quantos));
    std::memcpy(destino, f->dados + f->pos, static_cast<std::size_t>(n));
    f->pos += n;
    return n;
  }

  static std::int64_t buscar(void* opaco, std::int64_t deslocamento, int deOnde) {
    auto* f = static_cast<Fonte*>(opaco);
    const std::int64_t pos = posicaoPedida(f->pos, f->tamanho, deslocamento, deOnde);
    if (pos < 0 || deOnde == AVSEEK_SIZE) return pos;
    // Past the end is allowed, as with a file: the next read reports the end.
    f->pos = pos;
    return f->pos;
  }

  static std::int64_t posicaoPedida(std::int64_t atual, std::int64_t tamanho, std::int64_t deslocamento,
                                    int deOnde) {
    std::int64_t base = 0;
    switch (deOnde & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return tamanho;
      case SEEK_SET:
        base = 0;
        break;
      case SEEK_CUR:
        base = atual;
        break;
      case SEEK_END:
        base = tamanho;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if ((deslocamento > 0 && base > std::numeric_limits<std::int64_t>::max() - deslocamento) ||
        (deslocamento < 0 && base + deslocamento < 0)) {
      return AVERROR(EINVAL);
    }
    return base + deslocamento;
  }
};

// A file on disk as the byte source, read as FFmpeg asks for it: the whole file is never held.
struct FonteDeArquivo {
  std::FILE* arquivo;
  std::int64_t tamanho;
  std::int64_t pos = 0;

  static int ler(void* opaco, std::uint8_t* destino, int quantos) {
    auto* f = static_cast<FonteDeArquivo*>(opaco);
    if (quantos <= 0) return AVERROR_EOF;
    const std::size_t n = std::fread(destino, 1, static_cast<std::size_t>(quantos), f->arquivo);
    if (n == 0) return std::ferror(f->arquivo) ? AVERROR(EIO) : AVERROR_EOF;
    f->pos += static_cast<std::int64_t>(n);
    return static_cast<int>(n);
  }

  static std::int64_t buscar(void* opaco, std::int64_t deslocamento, int deOnde) {
    auto* f = static_cast<FonteDeArquivo*>(opaco);
    const std::int64_t pos = Fonte::posicaoPedida(f->pos, f->tamanho, deslocamento, deOnde);
    if (pos < 0 || deOnde == AVSEEK_SIZE) return pos;
#ifdef _WIN32
    if (_fseeki64(f->arquivo, pos, SEEK_SET) != 0) return AVERROR(EIO);
#else
    if (fseeko(f->arquivo, static_cast<off_t>(pos), SEEK_SET) != 0) return AVERROR(EIO);
#endif
    f->pos = pos;
    return pos;
  }
};

struct LiberaAvio {
  void operator()(AVIOContext* c) const {
    av_freep(&c->buffer);  // FFmpeg may have replaced the buffer it was given
    avio_context_free(&c);
  }
};
struct FechaFormato {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct LiberaCodec {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct LiberaPacote {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct LiberaQuadro {
  void operator()(AVFrame* q) const { av_frame_free(&q); }
};
struct LiberaSwr {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

struct Layout {
  AVChannelLayout l{};
  Layout() = default;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  ~Layout() { av_channel_layout_uninit(&l); }

  // Layouts without named speakers cannot be remixed; the default order for the count is what
  // players assume for them anyway.
  void copiarDe(const AVChannelLayout& origem) {
    av_channel_layout_uninit(&l);
    if (av_channel_layout_copy(&l, &origem) < 0) av_channel_layout_default(&l, origem.nb_channels);
  }
  void copiarParaRemixar(const AVChannelLayout& origem) {
    av_channel_layout_uninit(&l);
    if (origem.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&l, &origem) < 0) {
      av_channel_layout_default(&l, origem.nb_channels);
    }
  }
};

// Where the decoded audio goes, as planar float at 44 100 Hz in the output layout's channels.
class Destino {
 public:
  virtual ~Destino() = default;
  virtual void comecar(std::size_t canais, std::size_t quadrosPrevistos) = 0;
  virtual std::size_t quadros() const = 0;
  virtual void acrescentar(const float* const* planos, std::size_t n) = 0;
  // 16-bit interleaved frames of the output's channel count (WAV, AIFF, 16-bit FLAC), for a
  // destination that can take them in one pass; false to have them converted to planes first.
  virtual bool acrescentarS16(const std::int16_t*, std::size_t) { return false; }
  virtual void cortar(std::size_t quadros) = 0;
};

class DestinoCanais final : public Destino {
 public:
  explicit DestinoCanais(AudioDecodificado& a) : a_(a) {}
  void comecar(std::size_t canais, std::size_t previstos) override {
    a_.canais.assign(canais, {});
    for (auto& c : a_.canais) {
      c.reserve(previstos);
      pedirPaginasGrandes(c.data(), c.capacity() * sizeof(float));
    }
  }
  std::size_t quadros() const override { return a_.quadros(); }
  void acrescentar(const float* const* planos, std::size_t n) override {
    for (std::size_t c = 0; c < a_.canais.size(); ++c) a_.canais[c].insert(a_.canais[c].end(), planos[c], planos[c] + n);
  }
  void cortar(std::size_t q) override {
    for (auto& c : a_.canais) c.resize(q);
  }

 private:
  AudioDecodificado& a_;
};

class DestinoMono final : public Destino {
 public:
  explicit DestinoMono(std::vector<float>& v) : v_(v) {}
  void comecar(std::size_t canais, std::size_t previstos) override {
    canais_ = canais;
    v_.clear();
    v_.reserve(previstos);
    pedirPaginasGrandes(v_.data(), v_.capacity() * sizeof(float));
  }
  std::size_t quadros() const override { return v_.size(); }
  // (L + R) * 0.5 in blocks that stay in the first-level cache, appended to the reserved buffer:
  // the result is written once, never zero-filled first.
  void acrescentar(const float* const* planos, std::size_t n) override {
    const float* l = planos[0];
    const float* r = canais_ > 1 ? planos[1] : planos[0];
    for (std::size_t feito = 0; feito < n;) {
      const std::size_t k = std::min(n - feito, BLOCO);
      mixar(l + feito, r + feito, bloco_, k);
      v_.insert(v_.end(), bloco_, bloco_ + k);
      feito += k;
    }
  }
  // Each sample converted as the planar path converts it, then mixed: the same floats.
  bool acrescentarS16(const std::int16_t* s, std::size_t n) override {
    if (canais_ > 2) return false;
    constexpr float ESCALA = 1.0f / (1 << 15);
    for (std::size_t feito = 0; feito < n;) {
      const std::size_t k = std::min(n - feito, BLOCO);
      const std::int16_t* __restrict x = s + feito * canais_;
      float* __restrict m = bloco_;
      if (canais_ == 2) {
        for (std::size_t i = 0; i < k; ++i) {
          const float l = static_cast<float>(x[2 * i]) * ESCALA;
          const float r = static_cast<float>(x[2 * i + 1]) * ESCALA;
          m[i] = (l + r) * 0.5f;
        }
      } else {
        for (std::size_t i = 0; i < k; ++i) {
          const float l = static_cast<float>(x[i]) * ESCALA;
          m[i] = (l + l) * 0.5f;
        }
      }
      v_.insert(v_.end(), bloco_, bloco_ + k);
      feito += k;
    }
    return true;
  }
  void cortar(std::size_t q) override { v_.resize(std::min(q, v_.size())); }

 private:
  static void mixar(const float* __restrict l, const float* __restrict r, float* __restrict m, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) m[i] = (l[i] + r[i]) * 0.5f;
  }
  static constexpr std::size_t BLOCO = 2048;
  std::vector<float>& v_;
  std::size_t canais_ = 1;
  float bloco_[BLOCO];
};

// Turns the decoder's frames into planar float at 44 100 Hz for the destination. Frames already
// at 44 100 Hz in the output's channel count are converted in place (float planar ones handed
// over as they are); anything else goes through the resampler, rebuilt when the decoder's output
// changes format mid-stream. The output channel count never changes.
class Conversor {
 public:
  Conversor(Destino& destino, const AVChannelLayout& layoutDeSaida, std::size_t maximoDeAmostras)
      : destino_(destino), maximoDeAmostras_(maximoDeAmostras) {
    layoutDeSaida_.copiarParaRemixar(layoutDeSaida);
    canais_ = static_cast<std::size_t>(layoutDeSaida_.l.nb_channels);
    ponteiros_.resize(canais_);
    planos_.resize(canais_);
  }
  std::size_t canais() const { return canais_; }

  void converter(const AVFrame& q) {
    if (q.sample_rate == AudioDecodificado::TAXA && static_cast<std::size_t>(q.ch_layout.nb_channels) == canais_ &&
        !swr_ && direto(q)) {
      return;
    }
    preparar(q);
    escrever(const_cast<const std::uint8_t**>(q.extended_data), q.nb_samples);
  }

  // What the filter still holds at the end: without it the last few milliseconds are lost.
  void esvaziar() {
    if (swr_) escrever(nullptr, 0);
  }

 private:
  void conferirLimite(std::size_t n) const {
    if ((destino_.quadros() + n) * canais_ > maximoDeAmostras_) {
      throw ErroDeDecodificacao("O áudio é longo demais: passa de " + duracaoEmEstereo(maximoDeAmostras_) +
                                " em estéreo.");
    }
  }

  float* plano(std::size_t c, std::size_t n) {
    if (planos_[c].size() < n) planos_[c].resize(n);
    return planos_[c].data();
  }

  template <typename T, bool PLANAR>
  void converterInteiros(const AVFrame& q, float escala) {
    const std::size_t n = static_cast<std::size_t>(q.nb_samples);
    for (std::size_t c = 0; c < canais_; ++c) {
      float* d = plano(c, n);
      if constexpr (PLANAR) {
        const T* s = reinterpret_cast<const T*>(q.extended_data[c]);
        for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<float>(s[i]) * escala;
      } else {
        const T* s = reinterpret_cast<const T*>(q.extended_data[0]) + c;
        for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<float>(s[i * canais_]) * escala;
      }
      ponteiros_[c] = reinterpret_cast<std::uint8_t*>(d);
    }
  }

  // The formats decoders of music files give, converted exactly as the resampler would.
  bool direto(const AVFrame& q) {
    const std::size_t n = static_cast<std::size_t>(q.nb_samples);
    switch (q.format) {
      case AV_SAMPLE_FMT_FLTP:
        for (std::size_t c = 0; c < canais_; ++c) ponteiros_[c] = q.extended_data[c];
        break;
      case AV_SAMPLE_FMT_FLT:
        converterInteiros<float, false>(q, 1.0f);
        break;
      case AV_SAMPLE_FMT_S16:
        conferirLimite(n);
        if (destino_.acrescentarS16(reinterpret_cast<const std::int16_t*>(q.extended_data[0]), n)) return true;
        converterInteiros<std::int16_t, false>(q, 1.0f / (1 << 15));
        break;
      case AV_SAMPLE_FMT_S16P:
        converterInteiros<std::int16_t, true>(q, 1.0f / (1 << 15));
        break;
      case AV_SAMPLE_FMT_S32:
        converterInteiros<std::int32_t, false>(q, 1.0f / (1U << 31));
        break;
      case AV_SAMPLE_FMT_S32P:
        converterInteiros<std::int32_t, true>(q, 1.0f / (1U << 31));
        break;
      default:
        return false;
    }
    conferirLimite(n);
    destino_.acrescentar(reinterpret_cast<const float* const*>(ponteiros_.data()), n);
    return true;
  }

  void preparar(const AVFrame& q) {
    if (swr_ && q.format == formato_ && q.sample_rate == taxa_ &&
        av_channel_layout_compare(&q.ch_layout, &vista_.l) == 0) {
      return;
    }
    if (swr_) esvaziar();
    vista_.copiarDe(q.ch_layout);
    entrada_.copiarParaRemixar(q.ch_layout);
    SwrContext* s = nullptr;
    int r = swr_alloc_set_opts2(&s, &layoutDeSaida_.l, AV_SAMPLE_FMT_FLTP, AudioDecodificado::TAXA, &entrada_.l,
                                static_cast<AVSampleFormat>(q.format), q.sample_rate, 0, nullptr);
    swr_.reset(s);
    if (r >= 0) r = swr_init(swr_.get());
    if (r < 0) falhar("Não consegui converter o áudio para 44 100 Hz", r);
    formato_ = q.format;
    taxa_ = q.sample_rate;
  }

  void escrever(const std::uint8_t** entrada, int quantos) {
    for (;;) {
      const int cabe = swr_get_out_samples(swr_.get(), quantos);
      if (cabe < 0) falhar("Não consegui converter o áudio para 44 100 Hz", cabe);
      conferirLimite(static_cast<std::size_t>(cabe));
      const std::size_t espaco = static_cast<std::size_t>(std::max(cabe, 1));
      for (std::size_t c = 0; c < canais_; ++c) ponteiros_[c] = reinterpret_cast<std::uint8_t*>(plano(c, espaco));
      const int n = swr_convert(swr_.get(), ponteiros_.data(), static_cast<int>(espaco), entrada, quantos);
      if (n < 0) falhar("Não consegui converter o áudio para 44 100 Hz", n);
      if (n > 0) destino_.acrescentar(reinterpret_cast<const float* const*>(ponteiros_.data()), static_cast<std::size_t>(n));
      // Fed input goes in one call; a flush repeats until the filter is empty.
      if (entrada != nullptr || n == 0) return;
    }
  }

  Destino& destino_;
  const std::size_t maximoDeAmostras_;
  std::size_t canais_ = 0;
  Layout layoutDeSaida_;
  Layout vista_;    // as the decoder gave it, to notice a change
  Layout entrada_;  // as the resampler takes it
  int formato_ = -1;
  int taxa_ = 0;
  std::unique_ptr<SwrContext, LiberaSwr> swr_;
  std::vector<std::uint8_t*> ponteiros_;
  std::vector<std::vector<float>> planos_;  // one block per channel, reused for every frame
};

bool quadroAceitavel(const AVFrame& q) {
  return q.ch_layout.nb_channels >= 1 && q.ch_layout.nb_channels <= MAXIMO_DE_CANAIS && q.sample_rate >= TAXA_MINIMA &&
         q.sample_rate <= TAXA_MAXIMA && q.nb_samples >= 0;
}

using Formato = std::unique_ptr<AVFormatContext, FechaFormato>;

// Opens the container FFmpeg reads through `avio` and fills in what headers leave out (raw AAC,
// some MP3s); a failure of that last step still leaves streams that may decode. Null with the
// error when the container cannot be opened.
Formato abrirFormato(AVIOContext* avio, int& erro) {
  AVFormatContext* bruto = avformat_alloc_context();
  if (!bruto) throw std::bad_alloc();
  bruto->pb = avio;
  bruto->flags |= AVFMT_FLAG_CUSTOM_IO;
  // avformat_open_input frees the context itself when it fails.
  erro = avformat_open_input(&bruto, "", nullptr, nullptr);
  if (erro < 0) return nullptr;
  Formato formato(bruto);
  avformat_find_stream_info(formato.get(), nullptr);
  return formato;
}

// Decodes everything FFmpeg reads through `avio` into the destination; returns the length the
// container states reliably (0 when it only estimates it).
double decodificar(AVIOContext* avio, std::int64_t tamanhoDoArquivo, Destino& destino, std::size_t maximoDeAmostras) {
  int r = 0;
  Formato formato = abrirFormato(avio, r);
  if (!formato) falhar("Não reconheci o formato do arquivo de áudio", r);

  const AVCodec* codec = nullptr;
  const int indice = av_find_best_stream(formato.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (indice == AVERROR_DECODER_NOT_FOUND) falhar("Não há decodificador para o áudio deste arquivo", indice);
  if (indice < 0) falhar("O arquivo não tem uma faixa de áudio", indice);
  AVStream* faixa = formato->streams[indice];
  for (unsigned i = 0; i < formato->nb_streams; ++i) {
    if (static_cast<int>(i) != indice) formato->streams[i]->discard = AVDISCARD_ALL;
  }
  if (faixa->codecpar->ch_layout.nb_channels > MAXIMO_DE_CANAIS) {
    throw ErroDeDecodificacao("O arquivo declara " + std::to_string(faixa->codecpar->ch_layout.nb_channels) +
                              " canais; aceito no máximo " + std::to_string(MAXIMO_DE_CANAIS) + ".");
  }

  std::unique_ptr<AVCodecContext, LiberaCodec> decodificador(avcodec_alloc_context3(codec));
  if (!decodificador) throw std::bad_alloc();
  r = avcodec_parameters_to_context(decodificador.get(), faixa->codecpar);
  if (r >= 0) r = avcodec_open2(decodificador.get(), codec, nullptr);
  if (r < 0) falhar("Não consegui abrir o decodificador de áudio", r);

  std::unique_ptr<AVPacket, LiberaPacote> pacote(av_packet_alloc());
  std::unique_ptr<AVFrame, LiberaQuadro> quadro(av_frame_alloc());
  if (!pacote || !quadro) throw std::bad_alloc();

  const double segundosDeclarados = faixa->duration > 0 && faixa->time_base.den > 0 && faixa->time_base.num > 0
                                        ? static_cast<double>(faixa->duration) * av_q2d(faixa->time_base)
                                        : 0.0;
  std::unique_ptr<Conversor> conversor;
  int ultimoErro = 0;

  // Takes every frame the decoder has ready. Damaged packets are skipped like a player does;
  // the error only surfaces when nothing at all could be decoded.
  auto receber = [&] {
    for (;;) {
      const int q = avcodec_receive_frame(decodificador.get(), quadro.get());
      if (q == AVERROR(EAGAIN) || q == AVERROR_EOF) return;
      if (q < 0) {
        ultimoErro = q;
        return;
      }
      if (!quadroAceitavel(*quadro)) {
        ultimoErro = AVERROR_INVALIDDATA;
      } else {
        if (!conversor) {
          conversor = std::make_unique<Conversor>(destino, quadro->ch_layout, maximoDeAmostras);
          // Room for the declared length, once, unless a tiny file claims an enormous one.
          // The slack covers the resampler's rounding; the cap bounds it, so a track of exactly
          // the longest length allowed still gets its buffer at once instead of growing into it.
          std::size_t previstos = 0;
          const double canais = static_cast<double>(conversor->canais());
          const double quadros = std::min(segundosDeclarados * AudioDecodificado::TAXA + 4096,
                                          static_cast<double>(maximoDeAmostras) / canais);
          const double teto = static_cast<double>(tamanhoDoArquivo) * 64.0;
          if (segundosDeclarados > 0 && quadros * canais * sizeof(float) <= teto) {
            previstos = static_cast<std::size_t>(quadros);
          }
          destino.comecar(conversor->canais(), previstos);
        }
        conversor->converter(*quadro);
      }
      av_frame_unref(quadro.get());
    }
  };

  for (;;) {
    r = av_read_frame(formato.get(), pacote.get());
    if (r < 0) {
      // A truncated or damaged container ends the reading; what was decoded so far stands.
      if (r != AVERROR_EOF) ultimoErro = r;
      break;
    }
    if (pacote->stream_index == indice) {
      int s = avcodec_send_packet(decodificador.get(), pacote.get());
      if (s == AVERROR(EAGAIN)) {
        receber();
        s = avcodec_send_packet(decodificador.get(), pacote.get());
      }
      if (s < 0 && s != AVERROR(EAGAIN)) ultimoErro = s;
      receber();
    }
    av_packet_unref(pacote.get());
  }
  if (avcodec_send_packet(decodificador.get(), nullptr) >= 0) receber();
  if (conversor) conversor->esvaziar();

  // MP4 states the exact length in its edit list, but this FFmpeg only applies the start of it
  // (the encoder's priming); the padding of the last AAC frame would come out as up to 1 024
  // extra samples of silence, a track longer than the file says.
  if (std::strncmp(formato->iformat->name, "mov,", 4) == 0 && faixa->duration > 0 && faixa->time_base.num > 0 &&
      faixa->time_base.den > 0) {
    const std::int64_t declarados =
        av_rescale_q(faixa->duration, faixa->time_base, AVRational{1, AudioDecodificado::TAXA});
    if (declarados > 0 && static_cast<std::size_t>(declarados) < destino.quadros()) {
      destino.cortar(static_cast<std::size_t>(declarados));
    }
  }

  if (destino.quadros() == 0) {
    if (ultimoErro < 0) falhar("Não consegui decodificar o áudio", ultimoErro);
    throw ErroDeDecodificacao("O arquivo não tem amostras de áudio.");
  }
  // A length guessed from the bitrate says nothing about a cut.
  return formato->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE ? 0.0 : segundosDeclarados;
}

// FFmpeg trusts the end of a WAV file over its data size, so a copy cut short looks whole to it;
// the header still says how long the audio was. 0 when it does not say (a stream written
// without knowing its length states 0 or all ones).
double segundosDoCabecalhoWav(std::span<const std::uint8_t> h) {
  const auto u16 = [&](std::size_t i) { return static_cast<std::uint32_t>(h[i] | h[i + 1] << 8); };
  const auto u32 = [&](std::size_t i) { return u16(i) | u16(i + 2) << 16; };
  if (h.size() < 12 || std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(h.data() + 8, "WAVE", 4) != 0) return 0;
  std::uint32_t taxa = 0, bloco = 0;
  for (std::size_t i = 12; i + 8 <= h.size();) {
    const std::uint32_t tamanho = u32(i + 4);
    if (std::memcmp(&h[i], "fmt ", 4) == 0 && i + 8 + 16 <= h.size()) {
      taxa = u32(i + 12);
      bloco = u16(i + 20);
    } else if (std::memcmp(&h[i], "data", 4) == 0) {
      if (taxa == 0 || bloco == 0 || tamanho == 0 || tamanho > MAIOR_ARQUIVO_DE_AUDIO) return 0;
      return static_cast<double>(tamanho / bloco) / taxa;
    }
    i += 8 + static_cast<std::size_t>(tamanho) + (tamanho & 1);
  }
  return 0;
}

constexpr std::size_t CABECALHO_LIDO = 64 * 1024;

using Avio = std::unique_ptr<AVIOContext, LiberaAvio>;

template <typename F>
Avio abrirAvio(F& fonte) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(TAMANHO_DO_BUFFER_DE_LEITURA));
  if (!buffer) throw std::bad_alloc();
  Avio avio(avio_alloc_context(buffer, TAMANHO_DO_BUFFER_DE_LEITURA, 0, &fonte, &F::ler, nullptr, &F::buscar));
  if (!avio) {
    av_free(buffer);
    throw std::bad_alloc();
  }
  return avio;
}

double decodificarMemoria(std::span<const std::uint8_t> bytes, Destino& destino, std::size_t maximo) {
  silenciarFfmpeg();
  if (bytes.empty()) throw ErroDeDecodificacao("O arquivo de áudio está vazio.");
  Fonte fonte{bytes.data(), static_cast<std::int64_t>(bytes.size())};
  Avio avio = abrirAvio(fonte);
  const double declarados = decodificar(avio.get(), fonte.tamanho, destino, maximo);
  return std::max(declarados, segundosDoCabecalhoWav(bytes.first(std::min(bytes.size(), CABECALHO_LIDO))));
}

struct FechaArquivo {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

double decodificarDoArquivo(const std::filesystem::path& p, Destino& destino, std::size_t maximo) {
  silenciarFfmpeg();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) throw ErroDeLeitura(false, p);
  const auto tamanho = std::filesystem::file_size(p, ec);
  if (ec) throw ErroDeLeitura(true, p);
  if (tamanho > MAIOR_ARQUIVO_DE_AUDIO) throw ErroDeDecodificacao(mensagemDeArquivoGrande(tamanho));
  if (tamanho == 0) throw ErroDeDecodificacao("O arquivo de áudio está vazio.");
#ifdef _WIN32
  std::unique_ptr<std::FILE, FechaArquivo> arquivo(_wfopen(p.c_str(), L"rb"));
#else
  std::unique_ptr<std::FILE, FechaArquivo> arquivo(std::fopen(p.c_str(), "rbe"));
#endif
  if (!arquivo) throw ErroDeLeitura(true, p);
  std::vector<std::uint8_t> cabecalho(std::min<std::uintmax_t>(tamanho, CABECALHO_LIDO));
  cabecalho.resize(std::fread(cabecalho.data(), 1, cabecalho.size(), arquivo.get()));
  if (std::fseek(arquivo.get(), 0, SEEK_SET) != 0) throw ErroDeLeitura(true, p);
  FonteDeArquivo fonte{arquivo.get(), static_cast<std::int64_t>(tamanho)};
  Avio avio = abrirAvio(fonte);
  const double declarados = decodificar(avio.get(), fonte.tamanho, destino, maximo);
  return std::max(declarados, segundosDoCabecalhoWav(cabecalho));
}

// A grown vector may hold up to half again its size; a track stays in memory for as long as it
// is loaded, so the slack is worth one copy.
void apertar(AudioDecodificado& audio) {
  for (auto& c : audio.canais) {
    if (c.capacity() > c.size() + c.size() / 8) c.shrink_to_fit();
  }
}

// One piece of a decode in parts: packets [inicio, fim) go through a decoder of its own, and
// what each packet gave is kept from `primeiro` on (the packets before only fill the decoder's
// memory: its bit reservoir, overlap and synthesis windows reach back a frame or two).
struct Pedaco {
  std::size_t inicio = 0, primeiro = 0, fim = 0;
  std::vector<std::vector<float>> canais;
  std::vector<std::size_t> offsets;  // where each kept packet's samples start; one more at the end
  bool ok = true;
};

void decodificarPedaco(const AVCodecParameters& par, const std::vector<AVPacket*>& pacotes, bool ultimo,
                       std::size_t canais, Pedaco& p) {
  try {
    const AVCodec* codec = avcodec_find_decoder(par.codec_id);
    std::unique_ptr<AVCodecContext, LiberaCodec> dec(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, LiberaQuadro> quadro(av_frame_alloc());
    if (!codec || !dec || !quadro || avcodec_parameters_to_context(dec.get(), &par) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0) {
      p.ok = false;
      return;
    }
    p.canais.assign(canais, {});
    // The first piece's buffers become the track's, so they have room for all of it; the others
    // are copied onto their end.
    const std::size_t previstos = (p.primeiro == 0 ? pacotes.size() : p.fim - p.primeiro) * 1152 + 4096;
    for (auto& c : p.canais) {
      c.reserve(previstos);
      pedirPaginasGrandes(c.data(), c.capacity() * sizeof(float));
    }
    std::size_t recebidos = 0;  // frames of the packet just sent
    const auto receber = [&](std::size_t pacote) {
      for (;;) {
        const int r = avcodec_receive_frame(dec.get(), quadro.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0 || quadro->format != AV_SAMPLE_FMT_FLTP || quadro->sample_rate != AudioDecodificado::TAXA ||
            static_cast<std::size_t>(quadro->ch_layout.nb_channels) != canais) {
          p.ok = false;
          return;
        }
        ++recebidos;
        if (pacote >= p.primeiro) {
          const auto n = static_cast<std::size_t>(quadro->nb_samples);
          for (std::size_t c = 0; c < canais; ++c) {
            const auto* x = reinterpret_cast<const float*>(quadro->extended_data[c]);
            p.canais[c].insert(p.canais[c].end(), x, x + n);
          }
        }
        av_frame_unref(quadro.get());
      }
    };
    for (std::size_t i = p.inicio; i < p.fim && p.ok; ++i) {
      if (i >= p.primeiro) p.offsets.push_back(p.canais[0].size());
      recebidos = 0;
      if (avcodec_send_packet(dec.get(), pacotes[i]) < 0) {
        p.ok = false;
        break;
      }
      receber(i);
      // One frame a packet is what lets the pieces be lined up by packet; a packet that gave
      // none or two (damage) sends the whole file through the one-piece decode.
      if (recebidos != 1) p.ok = false;
    }
    if (ultimo && p.ok && avcodec_send_packet(dec.get(), nullptr) >= 0) {
      recebidos = 0;
      receber(p.fim);
      if (recebidos != 0) p.ok = false;
    }
    p.offsets.push_back(p.canais[0].size());
  } catch (const std::bad_alloc&) {
    p.ok = false;
  }
}

struct LiberaPacotes {
  std::vector<AVPacket*>& v;
  ~LiberaPacotes() {
    for (AVPacket*& p : v) av_packet_free(&p);
  }
};

// The decode in parts, or nothing when this file must be decoded in one piece.
std::optional<AudioDecodificado> emPartes(std::span<const std::uint8_t> bytes, unsigned partes, std::size_t maximo,
                                          unsigned* usadas) {
  // Packets a piece decodes before its first kept one, and packets two pieces both keep and
  // must agree on.
  constexpr std::size_t AQUECER = 16, CONFERIR = 4, MINIMO_POR_PARTE = 256;
  Fonte fonte{bytes.data(), static_cast<std::int64_t>(bytes.size())};
  Avio avio = abrirAvio(fonte);
  int erro = 0;
  const Formato formato = abrirFormato(avio.get(), erro);
  if (!formato) return std::nullopt;
  const int indice = av_find_best_stream(formato.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (indice < 0) return std::nullopt;
  const AVCodecParameters& par = *formato->streams[indice]->codecpar;
  const std::size_t canais = static_cast<std::size_t>(par.ch_layout.nb_channels);
  if (par.codec_id != AV_CODEC_ID_MP3 || par.sample_rate != AudioDecodificado::TAXA || canais < 1 || canais > 2)
    return std::nullopt;

  std::vector<AVPacket*> pacotes;
  LiberaPacotes libera{pacotes};
  for (;;) {
    AVPacket* pk = av_packet_alloc();
    if (!pk) throw std::bad_alloc();
    if (av_read_frame(formato.get(), pk) < 0) {
      av_packet_free(&pk);
      break;
    }
    if (pk->stream_index != indice) {
      av_packet_free(&pk);
      continue;
    }
    pacotes.push_back(pk);
  }
  const std::size_t n = pacotes.size();
  partes = static_cast<unsigned>(std::min<std::size_t>(partes, n / MINIMO_POR_PARTE));
  if (partes < 2) return std::nullopt;

  std::vector<Pedaco> pedacos(partes);
  for (unsigned k = 0; k < partes; ++k) {
    Pedaco& p = pedacos[k];
    p.primeiro = n * k / partes;
    p.inicio = k == 0 ? 0 : p.primeiro - AQUECER;
    p.fim = k + 1 == partes ? n : n * (k + 1) / partes + CONFERIR;
  }
  {
    std::vector<std::jthread> threads;
    for (unsigned k = 1; k < partes; ++k)
      threads.emplace_back([&, k] { decodificarPedaco(par, pacotes, k + 1 == partes, canais, pedacos[k]); });
    decodificarPedaco(par, pacotes, false, canais, pedacos[0]);
  }
  // Each seam: the packets both pieces decoded come out the same, sample for sample.
  std::size_t total = 0;
  for (unsigned k = 0; k < partes; ++k) {
    const Pedaco& p = pedacos[k];
    if (!p.ok || p.offsets.size() != p.fim - p.primeiro + 1) return std::nullopt;
    const std::size_t ate = k + 1 == partes ? p.fim : pedacos[k + 1].primeiro;
    total += p.offsets[ate - p.primeiro];
    if (k + 1 == partes) break;
    const Pedaco& q = pedacos[k + 1];
    const std::size_t a0 = p.offsets[q.primeiro - p.primeiro], a1 = p.offsets.back();
    const std::size_t b1 = q.offsets[p.fim - q.primeiro];
    if (a1 - a0 != b1) return std::nullopt;
    for (std::size_t c = 0; c < canais; ++c)
      if (std::memcmp(p.canais[c].data() + a0, q.canais[c].data(), b1 * sizeof(float)) != 0) return std::nullopt;
  }
  if (total == 0) return std::nullopt;
  if (total * canais > maximo) {
    throw ErroDeDecodificacao("O áudio é longo demais: passa de " + duracaoEmEstereo(maximo) + " em estéreo.");
  }
  AudioDecodificado audio;
  audio.canais.assign(canais, {});
  for (std::size_t c = 0; c < canais; ++c) {
    auto& destino = audio.canais[c];
    for (unsigned k = 0; k < partes; ++k) {
      Pedaco& p = pedacos[k];
      const std::size_t ate = k + 1 == partes ? p.fim : pedacos[k + 1].primeiro;
      const auto kept = static_cast<std::ptrdiff_t>(p.offsets[ate - p.primeiro]);
      if (k == 0) {
        destino = std::move(p.canais[c]);
        destino.resize(static_cast<std::size_t>(kept));
      } else {
        destino.insert(destino.end(), p.canais[c].begin(), p.canais[c].begin() + kept);
        std::vector<float>().swap(p.canais[c]);
      }
    }
  }
  const AVStream* faixa = formato->streams[indice];
  if (formato->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && faixa->duration > 0 &&
      faixa->time_base.num > 0 && faixa->time_base.den > 0)
    audio.duracaoDeclarada = static_cast<double>(faixa->duration) * av_q2d(faixa->time_base);
  if (usadas) *usadas = partes;
  return audio;
}

}  // namespace

std::string avisoDeCorte(double lidos, double declarados) {
  // Encoders pad and containers round: only a clear shortfall is a cut.
  if (declarados <= 0 || lidos >= declarados - std::max(1.0, declarados * 0.01)) return {};
  return "arquivo cortado: lidos " + std::to_string(std::lround(lidos)) + " de " +
         std::to_string(static_cast<long long>(std::lround(declarados))) + " segundos";
}

std::string mensagemDeArquivoGrande(std::uint64_t bytes) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", static_cast<double>(bytes) / 1e9);
  std::string n = b;
  for (char& c : n)
    if (c == '.') c = ',';
  return "Arquivo grande demais para uma música (" + n + " GB).";
}

AudioDecodificado decodificarAudio(std::span<const std::uint8_t> bytes) {
  return decodificarAudio(bytes, MAXIMO_DE_AMOSTRAS);
}

AudioDecodificado decodificarAudio(std::span<const std::uint8_t> bytes, std::size_t maximoDeAmostras) {
  AudioDecodificado audio;
  DestinoCanais destino(audio);
  audio.duracaoDeclarada = decodificarMemoria(bytes, destino, maximoDeAmostras);
  apertar(audio);
  return audio;
}

AudioDecodificado decodificarAudioEmPartes(std::span<const std::uint8_t> bytes, unsigned partes,
                                           std::size_t maximoDeAmostras, unsigned* usadas) {
  silenciarFfmpeg();
  if (usadas) *usadas = 1;
  if (partes > 1 && !bytes.empty()) {
    if (auto a = emPartes(bytes, partes, maximoDeAmostras, usadas)) return std::move(*a);
  }
  return decodificarAudio(bytes, maximoDeAmostras);
}

AudioDecodificado decodificarArquivo(const std::filesystem::path& arquivo, std::size_t maximoDeAmostras) {
  AudioDecodificado audio;
  DestinoCanais destino(audio);
  audio.duracaoDeclarada = decodificarDoArquivo(arquivo, destino, maximoDeAmostras);
  apertar(audio);
  return audio;
}

MonoDecodificado decodificarMono(std::span<const std::uint8_t> bytes, std::size_t maximoDeAmostras) {
  MonoDecodificado m;
  DestinoMono destino(m.amostras);
  m.duracaoDeclarada = decodificarMemoria(bytes, destino, maximoDeAmostras);
  return m;
}

MonoDecodificado decodificarMonoDoArquivo(const std::filesystem::path& arquivo, std::size_t maximoDeAmostras) {
  MonoDecodificado m;
  DestinoMono destino(m.amostras);
  m.duracaoDeclarada = decodificarDoArquivo(arquivo, destino, maximoDeAmostras);
  return m;
}

std::vector<float> mixarMono(const AudioDecodificado& audio) {
  if (audio.canais.empty()) return {};
  const auto& l = audio.canais[0];
  const auto& r = audio.canais.size() > 1 ? audio.canais[1] : audio.canais[0];
  const std::size_t n = std::min(l.size(), r.size());
  std::vector<float> mono(n);
  for (std::size_t i = 0; i < n; ++i) mono[i] = (l[i] + r[i]) * 0.5f;
  return mono;
}

}  // namespace k7
