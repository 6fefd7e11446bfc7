/*
 * Reads a file's text tags and cover picture through TagLib, with the extension of the given name
 * choosing the file class. Both public readers build a stream, either over the given bytes or over
 * the file opened read-only, and hand it to ler. ler opens the format without reading audio
 * properties, picks a cover per format where asked, and turns each text into one line of valid
 * UTF-8. Any std::exception thrown while reading ends as no tags. aplicarEtiquetas then copies the
 * result into a track, falling back to the name for title and artist.
 */
#include "dj/colecao/etiquetas.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

#include "base/arquivos.h"
#include "base/ascii.h"
#include "base/utf8.h"
#include "dj/colecao/arquivos_de_audio.h"

namespace k7 {
namespace {

std::string texto(const TagLib::String& s) {
  const std::string bytes = s.to8Bit(true);
  const std::string valido = utf8Valido(bytes) ? bytes : utf8Reparado(bytes);
  // Tag texts may carry NULs (ID3v2 lists) and line breaks; one line is what a list shows.
  std::string r;
  // For example, a title read as "A\0B\n" becomes "A B " and then, trimmed, "A B".
  for (char c : valido) r.push_back(c == '\0' || c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
  return std::string(aparar(r));
}

std::vector<std::uint8_t> bytesDe(const TagLib::ByteVector& v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), reinterpret_cast<const std::uint8_t*>(v.data()) + v.size()};
}

std::vector<std::uint8_t> capaId3(TagLib::ID3v2::Tag* tag) {
  if (!tag) return {};
  const auto& quadros = tag->frameListMap()["APIC"];
  const TagLib::ID3v2::AttachedPictureFrame* escolhida = nullptr;
  for (auto* q : quadros) {
    const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(q);
    if (!apic || apic->picture().isEmpty()) continue;
    // The first non-empty picture is kept unless a front cover turns up, which wins and ends the
    // search. So [other, back] gives the other picture, and [other, back, front] gives the front.
    if (!escolhida || apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) escolhida = apic;
    if (apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) break;
  }
  return escolhida ? bytesDe(escolhida->picture()) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> capaDaLista(const TagLib::List<TagLib::FLAC::Picture*>& lista) {
  const TagLib::FLAC::Picture* escolhida = nullptr;
  for (auto* p : lista) {
    if (!p || p->data().isEmpty()) continue;
    // The same choice as capaId3, over FLAC picture blocks.
    if (!escolhida || p->type() == TagLib::FLAC::Picture::FrontCover) escolhida = p;
    if (p->type() == TagLib::FLAC::Picture::FrontCover) break;
  }
  return escolhida ? bytesDe(escolhida->data()) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> capaXiph(TagLib::Ogg::XiphComment* x) {
  return x ? capaDaLista(x->pictureList()) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> capaMp4(TagLib::MP4::Tag* tag) {
  if (!tag || !tag->contains("covr")) return {};
  // No front-cover preference here: the first non-empty item is taken.
  for (const auto& c : tag->item("covr").toCoverArtList())
    if (!c.data().isEmpty()) return bytesDe(c.data());
  return {};
}

std::optional<Etiquetas> ler(TagLib::IOStream* stream, std::string_view nome, bool comCapa) {
  std::string ext;
  // Only the text after the last dot counts, lower-cased: "Mix.01.MP3" gives "mp3". A name with no
  // dot gives an empty extension and so no tags.
  if (const auto p = nome.rfind('.'); p != std::string_view::npos) ext = minusculasAscii(std::string(nome.substr(p + 1)));
  std::unique_ptr<TagLib::File> arquivo;
  std::vector<std::uint8_t> capa;
  // Audio properties are not read: the decoder measures the track, and reading them walks
  // the stream.
  if (ext == "mp3") {
    auto a = std::make_unique<TagLib::MPEG::File>(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (a->isValid() && comCapa) capa = capaId3(a->ID3v2Tag());
    arquivo = std::move(a);
  } else if (ext == "flac") {
    auto a = std::make_unique<TagLib::FLAC::File>(stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (a->isValid() && comCapa) {
      capa = capaDaLista(a->pictureList());
      // FLAC pictures are tried in order: the picture blocks, then the Vorbis comment's pictures,
      // then an ID3v2 tag.
      if (capa.empty()) capa = capaXiph(a->xiphComment());
      if (capa.empty()) capa = capaId3(a->ID3v2Tag());
    }
    arquivo = std::move(a);
  } else if (ext == "ogg") {
    auto a = std::make_unique<TagLib::Ogg::Vorbis::File>(stream, false);
    if (!a->isValid()) {
      // The failed Vorbis attempt has moved the stream, so it is rewound before the same bytes are
      // tried as Opus.
      stream->seek(0);
      auto o = std::make_unique<TagLib::Ogg::Opus::File>(stream, false);
      if (o->isValid() && comCapa) capa = capaXiph(o->tag());
      arquivo = std::move(o);
    } else {
      if (comCapa) capa = capaXiph(a->tag());
      arquivo = std::move(a);
    }
  } else if (ext == "m4a" || ext == "mp4" || ext == "aac") {
    if (ext == "aac") {
      auto a = std::make_unique<TagLib::MPEG::File>(stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (a->isValid() && comCapa) capa = capaId3(a->ID3v2Tag());
      arquivo = std::move(a);
    } else {
      auto a = std::make_unique<TagLib::MP4::File>(stream, false);
      if (a->isValid() && comCapa) capa = capaMp4(a->tag());
      arquivo = std::move(a);
    }
  } else if (ext == "aif" || ext == "aiff") {
    auto a = std::make_unique<TagLib::RIFF::AIFF::File>(stream, false);
    if (a->isValid() && comCapa) capa = capaId3(a->tag());
    arquivo = std::move(a);
  } else if (ext == "wav") {
    auto a = std::make_unique<TagLib::RIFF::WAV::File>(stream, false);
    if (a->isValid() && comCapa) capa = capaId3(a->ID3v2Tag());
    arquivo = std::move(a);
  } else {
    return std::nullopt;
  }
  // This also covers the formats whose cover step was skipped by isValid(): an unreadable file, or
  // one with no tag object, gives no tags at all rather than empty ones.
  if (!arquivo->isValid() || !arquivo->tag()) return std::nullopt;
  const TagLib::Tag* t = arquivo->tag();
  Etiquetas e;
  e.titulo = texto(t->title());
  e.artista = texto(t->artist());
  e.album = texto(t->album());
  e.genero = texto(t->genre());
  e.comentario = texto(t->comment());
  const unsigned ano = t->year();
  // Years outside 1..9999 read as 0, the same as no year.
  e.ano = ano > 0 && ano < 10000 ? static_cast<int>(ano) : 0;
  e.capa = std::move(capa);
  return e;
}

}  // namespace

std::optional<Etiquetas> lerEtiquetas(std::span<const std::uint8_t> bytes, std::string_view nome) {
  try {
    TagLib::ByteVector v(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    TagLib::ByteVectorStream s(v);
    // Always asks for the cover; only the disk reader can skip it.
    return ler(&s, nome, true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Etiquetas> lerEtiquetasDoDisco(const std::filesystem::path& caminho, bool comCapa,
                                             std::string_view nome) {
  try {
    // The second argument opens the file read-only.
    TagLib::FileStream s(caminho.c_str(), true);
    if (!s.isOpen()) return std::nullopt;
    // With no name given, the path's own file name, as UTF-8, supplies the extension.
    return ler(&s, nome.empty() ? caminhoParaUtf8(caminho.filename()) : std::string(nome), comCapa);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void aplicarEtiquetas(Faixa& f, const std::optional<Etiquetas>& e) {
  // The fallback name is the audio's own name when set, else the record's file field.
  const auto ta = tituloEArtista(f.audio.nome.empty() ? f.arquivo : f.audio.nome);
  f.titulo = e && !e->titulo.empty() ? e->titulo : ta.titulo;
  f.artista = e && !e->artista.empty() ? e->artista : ta.artista;
  // Without tags, the album, genre and year stay as they were; with tags, they are replaced even
  // by empty values.
  if (!e) return;
  f.album = e->album;
  f.genero = e->genero;
  f.ano = e->ano;
}

}  // namespace k7
