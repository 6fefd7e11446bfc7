/*
 * Turns a cover image (JPEG or PNG bytes) into two JPEG squares cut from its centre, using FFmpeg,
 * and keeps them in a folder named by the SHA-256 of the original bytes. decodificar picks the
 * decoder from the leading bytes and decodes a single frame. codificarJpeg crops by moving plane
 * pointers, scales to full-range 4:2:0 and encodes at a fixed quantizer. PastaDeCapas::guardar
 * writes both sizes under a mutex it shares with varrer, which clears half-written files and
 * covers no longer in use; ler reads one size back by hash.
 */
#include "dj/colecao/capas.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <stdexcept>

#include "base/arquivos.h"
#include "base/duravel.h"
#include "dj/colecao/armazenamento.h"

namespace k7 {
namespace fs = std::filesystem;

namespace {

// The FFmpeg free functions take a pointer to the pointer, so each deleter passes the address of
// its own copy.
struct LiberaContexto {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct LiberaQuadro {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct LiberaPacote {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct LiberaEscala {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using Contexto = std::unique_ptr<AVCodecContext, LiberaContexto>;
using Quadro = std::unique_ptr<AVFrame, LiberaQuadro>;
using Pacote = std::unique_ptr<AVPacket, LiberaPacote>;

AVCodecID codecDaImagem(std::span<const std::uint8_t> b) {
  // Only the leading bytes decide: the JPEG start marker or the PNG signature. Anything else gives
  // AV_CODEC_ID_NONE, and decodificar throws.
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return AV_CODEC_ID_MJPEG;
  if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return AV_CODEC_ID_PNG;
  return AV_CODEC_ID_NONE;
}

Quadro decodificar(std::span<const std::uint8_t> imagem) {
  const AVCodecID id = codecDaImagem(imagem);
  if (id == AV_CODEC_ID_NONE) throw std::runtime_error("capa em formato desconhecido");
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) throw std::runtime_error("sem decodificador de imagem");
  Contexto c(avcodec_alloc_context3(codec));
  if (!c || avcodec_open2(c.get(), codec, nullptr) < 0) throw std::runtime_error("sem decodificador de imagem");
  // The decoder may read a little past the end of its input: the copy carries the padding.
  std::vector<std::uint8_t> copia(imagem.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::copy(imagem.begin(), imagem.end(), copia.begin());
  Pacote p(av_packet_alloc());
  // The packet points into copia without owning it; the size excludes the padding.
  p->data = copia.data();
  p->size = static_cast<int>(imagem.size());
  Quadro q(av_frame_alloc());
  if (avcodec_send_packet(c.get(), p.get()) < 0) throw std::runtime_error("capa ilegível");
  // The null packet flushes the decoder so it hands out the frame it holds; only the first frame
  // is taken.
  avcodec_send_packet(c.get(), nullptr);
  if (avcodec_receive_frame(c.get(), q.get()) < 0 || q->width <= 0 || q->height <= 0)
    throw std::runtime_error("capa ilegível");
  return q;
}

std::vector<std::uint8_t> codificarJpeg(const AVFrame& origem, int x0, int y0, int lado, int destino) {
  const auto fmt = static_cast<AVPixelFormat>(origem.format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(fmt);
  if (!desc) throw std::runtime_error("capa ilegível");
  // The centred square: each plane's pointer moved to the square's corner.
  const std::uint8_t* planos[4] = {};
  int passos[4] = {};
  const bool paleta = desc->flags & AV_PIX_FMT_FLAG_PAL;
  for (int p = 0; p < 4; ++p) {
    planos[p] = origem.data[p];
    passos[p] = origem.linesize[p];
  }
  bool movido[4] = {};
  for (int c = 0; c < desc->nb_components; ++c) {
    const int p = desc->comp[c].plane;
    if (movido[p]) continue;  // components packed in one plane move it once
    movido[p] = true;
    // Chroma planes of non-RGB formats are subsampled, so the corner shifts by the log2 factor:
    // with 4:2:0 and x0 = 100 the chroma offset is 50. step is the bytes per pixel in that plane.
    const bool croma = (c == 1 || c == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    const int x = croma ? x0 >> desc->log2_chroma_w : x0;
    const int y = croma ? y0 >> desc->log2_chroma_h : y0;
    if (planos[p]) planos[p] += static_cast<std::ptrdiff_t>(y) * passos[p] + static_cast<std::ptrdiff_t>(x) * desc->comp[c].step;
  }
  // In palette formats plane 1 holds the palette, not pixels, so its pointer must stay at the
  // start.
  if (paleta) planos[1] = origem.data[1];
  // The scaler takes full-range YUV as the plain formats plus a range flag.
  AVPixelFormat entrada = fmt;
  bool cheia = origem.color_range == AVCOL_RANGE_JPEG;
  switch (fmt) {
    case AV_PIX_FMT_YUVJ420P: entrada = AV_PIX_FMT_YUV420P; cheia = true; break;
    case AV_PIX_FMT_YUVJ422P: entrada = AV_PIX_FMT_YUV422P; cheia = true; break;
    case AV_PIX_FMT_YUVJ444P: entrada = AV_PIX_FMT_YUV444P; cheia = true; break;
    case AV_PIX_FMT_YUVJ440P: entrada = AV_PIX_FMT_YUV440P; cheia = true; break;
    case AV_PIX_FMT_YUVJ411P: entrada = AV_PIX_FMT_YUV411P; cheia = true; break;
    default: break;
  }
  std::unique_ptr<SwsContext, LiberaEscala> escala(
      sws_getContext(lado, lado, entrada, destino, destino, AV_PIX_FMT_YUV420P, SWS_AREA, nullptr, nullptr, nullptr));
  if (!escala) throw std::runtime_error("capa ilegível");
  const int* coeficientes = sws_getCoefficients(SWS_CS_ITU601);
  // The source range follows cheia and the destination is always full range, to match the YUVJ420P
  // output. Brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
  sws_setColorspaceDetails(escala.get(), coeficientes, cheia ? 1 : 0, coeficientes, 1, 0, 1 << 16, 1 << 16);
  Quadro q(av_frame_alloc());
  q->format = AV_PIX_FMT_YUVJ420P;
  q->width = q->height = destino;
  if (av_frame_get_buffer(q.get(), 0) < 0) throw std::bad_alloc();
  sws_scale(escala.get(), planos, passos, 0, lado, q->data, q->linesize);

  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) throw std::runtime_error("sem codificador JPEG");
  Contexto c(avcodec_alloc_context3(codec));
  c->width = c->height = destino;
  c->pix_fmt = AV_PIX_FMT_YUVJ420P;
  c->time_base = {1, 25};
  // With QSCALE the encoder uses the per-frame quality set at 651 instead of rate control.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * 3;  // visually clean at these sizes, a few kilobytes
  if (avcodec_open2(c.get(), codec, nullptr) < 0) throw std::runtime_error("sem codificador JPEG");
  q->quality = c->global_quality;
  q->pts = 0;
  if (avcodec_send_frame(c.get(), q.get()) < 0) throw std::runtime_error("falha ao codificar a capa");
  avcodec_send_frame(c.get(), nullptr);
  Pacote p(av_packet_alloc());
  if (avcodec_receive_packet(c.get(), p.get()) < 0) throw std::runtime_error("falha ao codificar a capa");
  // The bytes are copied out before the packet is freed.
  return {p->data, p->data + p->size};
}

}  // namespace

CapaReduzida reduzirCapa(std::span<const std::uint8_t> imagem) {
  const Quadro q = decodificar(imagem);
  const int lado = std::min(q->width, q->height);
  // Even corners, so chroma planes of subsampled pictures start on a whole sample.
  const int x0 = ((q->width - lado) / 2) & ~1;
  const int y0 = ((q->height - lado) / 2) & ~1;
  // Both sizes are encoded from the same decoded frame and the same crop.
  return {codificarJpeg(*q, x0, y0, lado, LADO_DA_CAPA), codificarJpeg(*q, x0, y0, lado, LADO_DA_MINIATURA)};
}

std::optional<Dimensoes> dimensoesDaImagem(std::span<const std::uint8_t> imagem) {
  try {
    const Quadro q = decodificar(imagem);
    return Dimensoes{q->width, q->height};
  } catch (const std::exception&) {
    // Any decode failure becomes no dimensions.
    return std::nullopt;
  }
}

std::string PastaDeCapas::guardar(std::span<const std::uint8_t> imagem) const {
  // Hashing the original bytes stores a picture shared by many tracks once.
  const std::string hash = colecao::sha256(imagem);
  std::lock_guard trava(m_);
  std::error_code ec;
  // Both files must exist to skip the work; with only one present, both are made again. An error
  // from exists counts as absent.
  if (fs::exists(pasta_ / (hash + ".jpg"), ec) && fs::exists(pasta_ / (hash + "_p.jpg"), ec)) return hash;
  const CapaReduzida r = reduzirCapa(imagem);
  fs::create_directories(pasta_, ec);
  // Under ".parte" while written, the name the start-up sweep clears.
  if ((ec = gravarDuravel(pasta_ / (hash + "_p.jpg"), r.pequena, ".parte")) ||
      (ec = gravarDuravel(pasta_ / (hash + ".jpg"), r.grande, ".parte")) || (ec = descarregarPasta(pasta_)))
    throw std::system_error(ec, "gravar a capa");
  return hash;
}

std::optional<std::vector<std::uint8_t>> PastaDeCapas::ler(const std::string& hash, bool pequena) const {
  // Only a name that passes nomeDeConteudo becomes a path; a missing or unreadable file gives
  // none.
  if (!colecao::nomeDeConteudo(hash)) return std::nullopt;
  try {
    return lerArquivoInteiro(pasta_ / (hash + (pequena ? "_p.jpg" : ".jpg")));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void PastaDeCapas::varrer(const std::unordered_set<std::string>& emUso) const {
  std::lock_guard trava(m_);
  std::error_code ec;
  std::vector<fs::path> lixo;
  // Paths are collected first and removed after the walk; errors from the walk and the removal are
  // ignored.
  for (const auto& e : fs::directory_iterator(pasta_, ec)) {
    std::string nome = caminhoParaUtf8(e.path().filename());
    const bool temporario = nome.ends_with(".parte");
    // ".parte" and "_p.jpg" are both 6 characters, so "abc_p.jpg.parte" becomes "abc_p.jpg" and
    // then "abc".
    if (temporario) nome.resize(nome.size() - 6);
    std::string hash;
    if (nome.ends_with("_p.jpg"))
      hash = nome.substr(0, nome.size() - 6);
    else if (nome.ends_with(".jpg"))
      hash = nome.substr(0, nome.size() - 4);
    // Half-written files are removed whenever the name passes; finished ones only when their hash
    // is not in emUso.
    if (colecao::nomeDeConteudo(hash) && (temporario || !emUso.contains(hash))) lixo.push_back(e.path());
  }
  for (const auto& p : lixo) fs::remove(p, ec);
}

}  // namespace k7
