#include "audio/decodificador.h"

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
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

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
    std::int64_t base = 0;
    switch (deOnde & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return f->tamanho;
      case SEEK_SET:
        base = 0;
        break;
      case SEEK_CUR:
        base = f->pos;
        break;
      case SEEK_END:
        base = f->tamanho;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if ((deslocamento > 0 && base > std::numeric_limits<std::int64_t>::max() - deslocamento) ||
        (deslocamento < 0 && base + deslocamento < 0)) {
      return AVERROR(EINVAL);
    }
    // Past the end is allowed, as with a file: the next read reports the end.
    f->pos = base + deslocamento;
    return f->pos;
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

// The resampler to float planar at 44 100 Hz, writing straight into the result's channels. Rebuilt
// when the decoder's output changes format mid-stream; the output channel count never changes.
class Reamostrador {
 public:
  Reamostrador(AudioDecodificado& saida, const AVChannelLayout& layoutDeSaida, std::size_t maximoDeAmostras)
      : saida_(saida), maximoDeAmostras_(maximoDeAmostras) {
    layoutDeSaida_.copiarParaRemixar(layoutDeSaida);
    saida_.canais.assign(static_cast<std::size_t>(layoutDeSaida_.l.nb_channels), {});
    ponteiros_.resize(saida_.canais.size());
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

  void converter(const AVFrame& q) {
    preparar(q);
    escrever(const_cast<const std::uint8_t**>(q.extended_data), q.nb_samples);
  }

  // What the filter still holds at the end: without it the last few milliseconds are lost.
  void esvaziar() {
    if (swr_) escrever(nullptr, 0);
  }

 private:
  void escrever(const std::uint8_t** entrada, int quantos) {
    for (;;) {
      const int cabe = swr_get_out_samples(swr_.get(), quantos);
      if (cabe < 0) falhar("Não consegui converter o áudio para 44 100 Hz", cabe);
      const std::size_t antes = saida_.quadros();
      if ((antes + static_cast<std::size_t>(cabe)) * saida_.canais.size() > maximoDeAmostras_) {
        throw ErroDeDecodificacao("O áudio é longo demais: passa de " + duracaoEmEstereo(maximoDeAmostras_) +
                                  " em estéreo.");
      }
      const int espaco = std::max(cabe, 1);
      for (std::size_t c = 0; c < saida_.canais.size(); ++c) {
        auto& v = saida_.canais[c];
        if (v.capacity() < antes + static_cast<std::size_t>(espaco)) {
          v.reserve(std::max(antes + static_cast<std::size_t>(espaco), v.capacity() * 3 / 2));
        }
        v.resize(antes + static_cast<std::size_t>(espaco));
        ponteiros_[c] = reinterpret_cast<std::uint8_t*>(v.data() + antes);
      }
      const int n = swr_convert(swr_.get(), ponteiros_.data(), espaco, entrada, quantos);
      const std::size_t feitos = n > 0 ? static_cast<std::size_t>(n) : 0;
      for (auto& v : saida_.canais) v.resize(antes + feitos);
      if (n < 0) falhar("Não consegui converter o áudio para 44 100 Hz", n);
      // Fed input goes in one call; a flush repeats until the filter is empty.
      if (entrada != nullptr || n == 0) return;
    }
  }

  AudioDecodificado& saida_;
  const std::size_t maximoDeAmostras_;
  Layout layoutDeSaida_;
  Layout vista_;    // as the decoder gave it, to notice a change
  Layout entrada_;  // as the resampler takes it
  int formato_ = -1;
  int taxa_ = 0;
  std::unique_ptr<SwrContext, LiberaSwr> swr_;
  std::vector<std::uint8_t*> ponteiros_;
};

bool quadroAceitavel(const AVFrame& q) {
  return q.ch_layout.nb_channels >= 1 && q.ch_layout.nb_channels <= MAXIMO_DE_CANAIS && q.sample_rate >= TAXA_MINIMA &&
         q.sample_rate <= TAXA_MAXIMA && q.nb_samples >= 0;
}

}  // namespace

AudioDecodificado decodificarAudio(std::span<const std::uint8_t> bytes) {
  return decodificarAudio(bytes, MAXIMO_DE_AMOSTRAS);
}

AudioDecodificado decodificarAudio(std::span<const std::uint8_t> bytes, std::size_t maximoDeAmostras) {
  silenciarFfmpeg();
  if (bytes.empty()) throw ErroDeDecodificacao("O arquivo de áudio está vazio.");

  Fonte fonte{bytes.data(), static_cast<std::int64_t>(bytes.size())};
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(TAMANHO_DO_BUFFER_DE_LEITURA));
  if (!buffer) throw std::bad_alloc();
  std::unique_ptr<AVIOContext, LiberaAvio> avio(
      avio_alloc_context(buffer, TAMANHO_DO_BUFFER_DE_LEITURA, 0, &fonte, &Fonte::ler, nullptr, &Fonte::buscar));
  if (!avio) {
    av_free(buffer);
    throw std::bad_alloc();
  }

  AVFormatContext* bruto = avformat_alloc_context();
  if (!bruto) throw std::bad_alloc();
  bruto->pb = avio.get();
  bruto->flags |= AVFMT_FLAG_CUSTOM_IO;
  // avformat_open_input frees the context itself when it fails.
  int r = avformat_open_input(&bruto, "", nullptr, nullptr);
  if (r < 0) falhar("Não reconheci o formato do arquivo de áudio", r);
  std::unique_ptr<AVFormatContext, FechaFormato> formato(bruto);

  // Fills in what headers leave out (raw AAC, some MP3s); a failure here still leaves streams
  // that may decode, so the stream search below is what decides.
  avformat_find_stream_info(formato.get(), nullptr);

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

  AudioDecodificado audio;
  std::unique_ptr<Reamostrador> reamostrador;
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
        if (!reamostrador) {
          reamostrador = std::make_unique<Reamostrador>(audio, quadro->ch_layout, maximoDeAmostras);
          // Room for the declared length, unless a tiny file claims an enormous one.
          if (faixa->duration > 0 && faixa->time_base.den > 0) {
            const double segundos = static_cast<double>(faixa->duration) * av_q2d(faixa->time_base);
            const double quadros = segundos * AudioDecodificado::TAXA + 4096;
            const double teto = static_cast<double>(bytes.size()) * 64.0;
            if (quadros > 0 && quadros * static_cast<double>(audio.canais.size()) * sizeof(float) <= teto &&
                quadros * static_cast<double>(audio.canais.size()) <= static_cast<double>(maximoDeAmostras)) {
              for (auto& c : audio.canais) c.reserve(static_cast<std::size_t>(quadros));
            }
          }
        }
        reamostrador->converter(*quadro);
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
  if (reamostrador) reamostrador->esvaziar();

  // MP4 states the exact length in its edit list, but this FFmpeg only applies the start of it
  // (the encoder's priming); the padding of the last AAC frame would come out as up to 1 024
  // extra samples of silence, a track longer than the file says.
  if (std::strncmp(formato->iformat->name, "mov,", 4) == 0 && faixa->duration > 0 && faixa->time_base.num > 0 &&
      faixa->time_base.den > 0) {
    const std::int64_t declarados =
        av_rescale_q(faixa->duration, faixa->time_base, AVRational{1, AudioDecodificado::TAXA});
    if (declarados > 0 && static_cast<std::size_t>(declarados) < audio.quadros()) {
      for (auto& c : audio.canais) c.resize(static_cast<std::size_t>(declarados));
    }
  }

  if (audio.quadros() == 0) {
    if (ultimoErro < 0) falhar("Não consegui decodificar o áudio", ultimoErro);
    throw ErroDeDecodificacao("O arquivo não tem amostras de áudio.");
  }
  // A grown vector may hold up to half again its size; a track stays in memory for as long as it
  // is loaded, so the slack is worth one copy.
  for (auto& c : audio.canais) {
    if (c.capacity() > c.size() + c.size() / 8) c.shrink_to_fit();
  }
  return audio;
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
