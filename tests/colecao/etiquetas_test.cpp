/*
 * Tests tag reading, cover reduction and how the collection uses both. A singleton builds real
 * tagged files with the system ffmpeg once per run, and the tests read them from bytes and from
 * disk. They check that untagged or damaged input falls back to the file name and that covers
 * become square JPEGs in two sizes. Biblioteca must read tags at import, store one cover once,
 * delete orphaned cover files on restore and reread tags on demand, with or without a data folder.
 */
#include "dj/colecao/etiquetas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/laco_manual.h"
#include "dj/colecao/arquivos_de_audio.h"
#include "dj/colecao/biblioteca.h"
#include "dj/colecao/capas.h"
#include "dj/colecao/dados.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"
#include "support/colecao_teste.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using teste::PastaTemporaria;

// The output path is single-quoted for the shell; a nonzero exit throws, so a missing ffmpeg fails
// loudly instead of leaving files absent. -y overwrites and -nostdin stops it waiting on input.
void ffmpeg(const std::string& argumentos, const fs::path& saida) {
  const std::string comando =
      "ffmpeg -hide_banner -loglevel error -nostdin -y " + argumentos + " '" + saida.string() + "'";
  if (std::system(comando.c_str()) != 0) throw std::runtime_error("ffmpeg falhou: " + comando);
}

// Tagged files made once for the whole run with the system's ffmpeg: one per tag format, the
// same 300 × 200 PNG embedded as the cover where the format takes one.
class Arquivos {
 public:
  // A function-local static: the files are made on first use and shared by every test here until
  // the program ends.
  static Arquivos& instancia() {
    static Arquivos a;
    return a;
  }
  fs::path capa() const { return pasta_ / "capa.png"; }
  fs::path operator()(const std::string& nome) const { return pasta_ / nome; }

 private:
  // The cover is made first because the mp3, flac and m4a commands embed it. The ogg gets texts
  // but no picture; the WAV gets no metadata, and +bitexact keeps ffmpeg's own encoder text out.
  Arquivos() {
    ffmpeg("-f lavfi -i color=c=red:s=300x200 -frames:v 1", capa());
    const std::string tom = "-f lavfi -i sine=frequency=440:duration=1 ";
    // Mapping both inputs and copying the video stream keeps the PNG bytes unchanged, which is why
    // the tests compare the read cover byte for byte with capa.png.
    const std::string comCapa = tom + "-i '" + capa().string() + "' -map 0 -map 1 -c:v copy -disposition:v attached_pic ";
    const std::string textos =
        "-metadata title='Canção do Mar' -metadata artist='Dulce Pontes' -metadata album='Lágrimas' "
        "-metadata genre='Fado' -metadata date=1993 ";
    ffmpeg(comCapa + textos + "-c:a libmp3lame -id3v2_version 3", pasta_ / "01 Faixa.mp3");
    ffmpeg(comCapa + textos + "-c:a flac", pasta_ / "track_0412.flac");
    ffmpeg(comCapa + textos + "-c:a aac", pasta_ / "02.m4a");
    ffmpeg(tom + textos + "-c:a libvorbis", pasta_ / "03.ogg");
    ffmpeg(tom + "-fflags +bitexact -c:a pcm_s16le", pasta_ / "Artista Sem Tags - Título Do Nome.wav");
  }
  PastaTemporaria pasta_;
};

TEST(Etiquetas, CadaFormatoDaTitulosArtistaAlbumGeneroAnoECapa) {
  auto& a = Arquivos::instancia();
  const auto capaOriginal = teste::lerBytes(a.capa());
  struct Caso {
    std::string nome;
    bool temCapa;
  };
  for (const Caso& c : {Caso{"01 Faixa.mp3", true}, Caso{"track_0412.flac", true}, Caso{"02.m4a", true},
                        Caso{"03.ogg", false}}) {
    SCOPED_TRACE(c.nome);
    const auto bytes = teste::lerBytes(a(c.nome));
    // Reading from memory, with the name as the format hint, and reading from disk must give the
    // same result.
    for (const auto& e : {lerEtiquetas(bytes, c.nome), lerEtiquetasDoDisco(a(c.nome))}) {
      ASSERT_TRUE(e);
      EXPECT_EQ(e->titulo, "Canção do Mar");
      EXPECT_EQ(e->artista, "Dulce Pontes");
      EXPECT_EQ(e->album, "Lágrimas");
      EXPECT_EQ(e->genero, "Fado");
      EXPECT_EQ(e->ano, 1993);
      if (c.temCapa)
        EXPECT_EQ(e->capa, capaOriginal);
      else
        EXPECT_TRUE(e->capa.empty());
    }
    // At import only the texts are read.
    const auto soTextos = lerEtiquetasDoDisco(a(c.nome), false);
    ASSERT_TRUE(soTextos);
    EXPECT_TRUE(soTextos->capa.empty());
    EXPECT_EQ(soTextos->titulo, "Canção do Mar");
  }
}

TEST(Etiquetas, SemEtiquetasOuComBlocoDanificadoValeONomeDoArquivo) {
  auto& a = Arquivos::instancia();
  Faixa f;
  f.arquivo = "Artista Sem Tags - Título Do Nome.wav";
  // With no tags, the name splits at " - " into artist and title, extension dropped.
  aplicarEtiquetas(f, lerEtiquetasDoDisco(a(f.arquivo)));
  EXPECT_EQ(f.titulo, "Título Do Nome");
  EXPECT_EQ(f.artista, "Artista Sem Tags");
  EXPECT_TRUE(f.album.empty());

  // An ID3v2 block whose size runs past the file and whose frames are noise.
  auto bytes = teste::lerBytes(a("01 Faixa.mp3"));
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
  // Bytes 6 to 9 are the ID3v2 size field; 0x7F in each makes the tag far larger than the file.
  for (int i = 6; i < 10; ++i) bytes[static_cast<std::size_t>(i)] = 0x7F;
  for (std::size_t i = 10; i < 4000 && i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  Faixa g;
  g.arquivo = "Banda - Nome Do Arquivo.mp3";
  aplicarEtiquetas(g, lerEtiquetas(bytes, g.arquivo));
  EXPECT_EQ(g.titulo, "Nome Do Arquivo");
  EXPECT_EQ(g.artista, "Banda");
  // Bytes that are no audio file at all, in every format this reads.
  const std::vector<std::uint8_t> lixo(5000, 0xAB);
  for (const char* nome : {"x.mp3", "x.flac", "x.ogg", "x.m4a", "x.aiff", "x.wav", "x.aac"}) {
    const auto e = lerEtiquetas(lixo, nome);
    // Garbage may yield no result or an empty one; either passes as long as no title is invented.
    if (e) {
      EXPECT_TRUE(e->titulo.empty()) << nome;
    }
  }
}

TEST(Capas, ReduzAoQuadradoCentralEmJpegDeDoisTamanhos) {
  auto& a = Arquivos::instancia();
  const auto r = reduzirCapa(teste::lerBytes(a.capa()));
  for (const auto& [jpeg, lado] : {std::pair{&r.grande, LADO_DA_CAPA}, std::pair{&r.pequena, LADO_DA_MINIATURA}}) {
    ASSERT_GE(jpeg->size(), 3u);
    // FF D8 is the JPEG start-of-image marker; the 300 × 200 source must come out square at both
    // sides.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    const auto d = dimensoesDaImagem(*jpeg);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->largura, lado);
    EXPECT_EQ(d->altura, lado);
  }
  // A JPEG source (the other decoder) reduces too.
  const auto deNovo = reduzirCapa(r.grande);
  EXPECT_EQ(dimensoesDaImagem(deNovo.pequena)->largura, LADO_DA_MINIATURA);
  // Zeros match no image format and a bare JPEG header has no picture data; both throw.
  EXPECT_THROW(reduzirCapa(std::vector<std::uint8_t>(100, 0)), std::runtime_error);
  EXPECT_THROW(reduzirCapa(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0x00}), std::runtime_error);
}

using teste::esperar;

TEST(Etiquetas, ColecaoLeNaImportacaoGuardaACapaUmaVezERestaura) {
  auto& a = Arquivos::instancia();
  PastaTemporaria dados;
  std::string capa;
  {
    LacoManual laco;
    Biblioteca b(laco, dados.caminho(), 1);
    const auto novas = b.adicionar({arquivoDoDisco(a("01 Faixa.mp3")), arquivoDoDisco(a("track_0412.flac")),
                                    arquivoDoDisco(a("Artista Sem Tags - Título Do Nome.wav"))});
    ASSERT_EQ(novas.size(), 3u);
    // The texts are there at once, before any analysis.
    EXPECT_EQ(novas[0]->titulo, "Canção do Mar");
    EXPECT_EQ(novas[0]->artista, "Dulce Pontes");
    EXPECT_EQ(novas[1]->album, "Lágrimas");
    EXPECT_EQ(novas[2]->titulo, "Título Do Nome");
    EXPECT_EQ(novas[0]->chave, chave(novas[0]->audio));
    esperar(laco, b);
    ASSERT_FALSE(novas[0]->capa.empty());
    // The mp3 and flac embed the same PNG, so both records name the same stored cover.
    EXPECT_EQ(novas[0]->capa, novas[1]->capa);
    EXPECT_TRUE(novas[2]->capa.empty());
    capa = novas[0]->capa;
    const auto pequena = b.capa(*novas[0], true);
    ASSERT_TRUE(pequena);
    EXPECT_EQ(dimensoesDaImagem(*pequena)->largura, LADO_DA_MINIATURA);
    EXPECT_EQ(dimensoesDaImagem(*b.capa(*novas[1], false))->largura, LADO_DA_CAPA);
    EXPECT_FALSE(b.capa(*novas[2], true));
  }
  // One picture, stored once in both sizes.
  int arquivos = 0;
  // The one cover is stored as two files, full size and thumbnail, both named from the record's
  // cover name.
  for (const auto& e : fs::directory_iterator(dados / "v7er" / "capas")) {
    ++arquivos;
    EXPECT_TRUE(e.path().filename().string().starts_with(capa));
  }
  EXPECT_EQ(arquivos, 2);

  // A cover no record names any more (its track was removed) and a write cut short.
  const std::string solta(64, 'a');
  // A name shaped like a stored cover's that no record uses, plus a leftover of an interrupted
  // write; restore removes both.
  teste::escrever(dados / "v7er" / "capas" / (solta + ".jpg"), "x");
  teste::escrever(dados / "v7er" / "capas" / (solta + "_p.jpg.parte"), "x");
  // This name is not one the store gives, so restore must leave it.
  teste::escrever(dados / "v7er" / "capas" / "leia-me.txt", "x");

  LacoManual laco;
  Biblioteca b(laco, dados.caminho(), 1);
  b.restaurar();
  ASSERT_EQ(b.faixas().size(), 3u);
  EXPECT_FALSE(fs::exists(dados / "v7er" / "capas" / (solta + ".jpg")));
  EXPECT_FALSE(fs::exists(dados / "v7er" / "capas" / (solta + "_p.jpg.parte")));
  EXPECT_TRUE(fs::exists(dados / "v7er" / "capas" / "leia-me.txt")) << "only names the store gives";
  EXPECT_TRUE(fs::exists(dados / "v7er" / "capas" / (capa + ".jpg")));
  const auto& f = *b.faixas()[0];
  EXPECT_EQ(f.titulo, "Canção do Mar");
  EXPECT_EQ(f.album, "Lágrimas");
  EXPECT_EQ(f.genero, "Fado");
  EXPECT_EQ(f.ano, 1993);
  EXPECT_EQ(f.capa, capa);
  EXPECT_TRUE(b.capa(f, false));
  // "Reler tags" on a stored record reads the store's copy, whose name has no extension.
  const auto g = b.faixas()[1];
  g->album.clear();
  g->capa.clear();
  ASSERT_TRUE(b.relerEtiquetas(g));
  EXPECT_EQ(g->album, "Lágrimas");
  EXPECT_EQ(g->capa, capa);
}

TEST(Etiquetas, SemArmazenamentoACapaFicaNaMemoriaEReleATags) {
  auto& a = Arquivos::instancia();
  LacoManual laco;
  // No data folder: nothing is written to disk and covers stay in memory.
  Biblioteca b(laco, std::nullopt, 1);
  // Bytes from elsewhere (a drop, a stream): the tags come with the analysis.
  auto arq = arquivoDoDisco(a("02.m4a"));
  // Without a path only the bytes remain, so import cannot read tags at once and the title starts
  // as the file name until the analysis reads them.
  arq.caminho.clear();
  const auto novas = b.adicionar({arq});
  ASSERT_EQ(novas.size(), 1u);
  EXPECT_EQ(novas[0]->titulo, "02");
  esperar(laco, b);
  EXPECT_EQ(novas[0]->titulo, "Canção do Mar");
  EXPECT_EQ(novas[0]->genero, "Fado");
  ASSERT_TRUE(b.capa(*novas[0], true));

  // A record stored before tags were read: the fields come empty, "Reler tags" fills them.
  Faixa antiga;
  lerDados(R"({"arquivo":"02.m4a","titulo":"02","artista":"","estado":"pronta"})", antiga);
  EXPECT_TRUE(antiga.album.empty());
  EXPECT_EQ(antiga.ano, 0);
  EXPECT_TRUE(antiga.capa.empty());
  // The live record is put back in the same empty state the old row reads into, then
  // relerEtiquetas fills it.
  novas[0]->titulo = "02";
  novas[0]->album.clear();
  novas[0]->capa.clear();
  EXPECT_TRUE(b.relerEtiquetas(novas[0]));
  EXPECT_EQ(novas[0]->titulo, "Canção do Mar");
  EXPECT_EQ(novas[0]->album, "Lágrimas");
  EXPECT_FALSE(novas[0]->capa.empty());
}

}  // namespace
}  // namespace k7
