// The collection over the DJ's own files: read where they are, missing and found again,
// changed in place, folders walked, failures and warnings kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/arquivos.h"
#include "base/laco_manual.h"
#include "base/sqlite.h"
#include "dj/colecao/biblioteca.h"
#include "support/arquivos_de_teste.h"
#include "support/audio_sintetico.h"
#include "support/colecao_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using teste::esperar;
using teste::PastaTemporaria;
using Ref = Biblioteca::Ref;

// 16-bit mono PCM WAV at 44.1 kHz; `declarados` seconds in the header (0: what it holds).
std::string wav(double segundos, int nota = 60, double declarados = 0) {
  // Holds segundos·TAXA float samples, with one note added at amplitude 0.2.
  std::vector<float> x(static_cast<std::size_t>(segundos * teste::TAXA));
  teste::somarNota(x, nota, 0, x.size(), 0.2f);
  std::string s;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  };
  const auto u16 = [&](std::uint16_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
  };
  // When declarados > 0, the header claims that many seconds while the data holds segundos. For
  // example, wav(2, 60, 6) claims 6·44100·2 = 529200 bytes but carries 176400, which is what earns
  // "cortada.wav" its warning.
  const auto dados = static_cast<std::uint32_t>((declarados > 0 ? declarados * teste::TAXA : x.size()) * 2);
  s += "RIFF";
  // The RIFF size is the data plus the 36 header bytes that follow this field.
  u32(36 + dados);
  s += "WAVEfmt ";
  // The fmt chunk: length 16, PCM format 1, one channel, 44100 Hz, 88200 bytes per second, a
  // 2-byte block and 16 bits.
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(44100 * 2);
  u16(2);
  u16(16);
  s += "data";
  u32(dados);
  // Each sample is scaled by 30000 and rounded, then written through int16 so negative values keep
  // their two's-complement bytes.
  for (float v : x) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 30000))));
  return s;
}

// Every file under the data folder but the database's own: what the store keeps of the audio.
std::uintmax_t bytesDeAudioGuardados(const fs::path& dados) {
  // Sums only regular files whose direct parent is dados/v7er; everything else under the data
  // folder is walked but not counted.
  std::uintmax_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dados))
    if (e.is_regular_file() && e.path().parent_path() == dados / "v7er") n += e.file_size();
  return n;
}

class MusicaNoLugar : public ::testing::Test {
 protected:
  PastaTemporaria pasta;
  LacoManual laco;
  fs::path dados() const { return pasta / "dados"; }
  fs::path musica(const std::string& nome) const { return pasta / "musicas" / nome; }
  // Constructs, restores and drains the loop, so the tests see a fully read store before checking
  // it.
  std::unique_ptr<Biblioteca> abrir() {
    auto b = std::make_unique<Biblioteca>(laco, dados(), 1);
    b->restaurar();
    esperar(laco, *b);
    return b;
  }
  // Runs the disk scan and waits for it; missing and changed files are only detected after this.
  void procurar(Biblioteca& b) {
    b.procurar();
    esperar(laco, b);
  }
};

TEST_F(MusicaNoLugar, ImportKeepsThePathNotTheBytesAndEverythingReadsTheOriginal) {
  teste::escrever(musica("Banda - Faixa.wav"), wav(1.5));
  const auto original = teste::lerBytes(musica("Banda - Faixa.wav"));
  {
    Biblioteca b(laco, dados(), 1);
    const auto f = b.adicionar({arquivoDoDisco(musica("Banda - Faixa.wav"))}).at(0);
    esperar(laco, b);
    EXPECT_EQ(f->estado, EstadoFaixa::pronta);
    // The key is name, size and modification time joined by '|', taken when the file was first
    // added.
    EXPECT_EQ(f->chave, "Banda - Faixa.wav|" + std::to_string(original.size()) + "|" +
                            std::to_string(f->audio.ultimaModificacao));
  }
  EXPECT_EQ(bytesDeAudioGuardados(dados()), 0u) << "no byte of the audio in the data folder";
  const auto b = abrir();
  ASSERT_EQ(b->faixas().size(), 1u);
  const Faixa& f = *b->faixas()[0];
  EXPECT_EQ(f.audio.caminho, musica("Banda - Faixa.wav"));
  EXPECT_EQ(b->caminhoDoAudio(f), musica("Banda - Faixa.wav")) << "the export copies the DJ's file";
  EXPECT_EQ(f.audio.ler(), original) << "the deck decodes the DJ's file";
  EXPECT_FALSE(f.sumida);
  // Importing the same file again, or under a new time, never makes a second record.
  b->adicionar({arquivoDoDisco(musica("Banda - Faixa.wav"))});
  b->importar({pasta / "musicas"});
  esperar(laco, *b);
  EXPECT_EQ(b->faixas().size(), 1u);
}

TEST_F(MusicaNoLugar, AStoreOfCopiesFromBeforeStillPlaysAndExportsWithoutTheFile) {
  teste::escrever(musica("velha.wav"), wav(1));
  const auto original = teste::lerBytes(musica("velha.wav"));
  {
    Biblioteca b(laco, dados(), 1);
    // Copy mode makes the collection keep a copy of the bytes under v7er, unlike the default
    // tested above.
    b.copiarMusicas(true);
    b.adicionar({arquivoDoDisco(musica("velha.wav"))});
    esperar(laco, b);
  }
  EXPECT_EQ(bytesDeAudioGuardados(dados()), original.size());
  {
    // The table as earlier versions wrote it: no path at all.
    Banco banco(dados() / "k7dj.sqlite");
    // With the path column gone, the reopened store has only its copy to play from.
    banco.executarFixo("ALTER TABLE faixas DROP COLUMN caminho");
  }
  fs::remove(musica("velha.wav"));
  const auto b = abrir();
  procurar(*b);
  ASSERT_EQ(b->faixas().size(), 1u);
  const Faixa& f = *b->faixas()[0];
  // The original file was deleted, yet the record is not missing because its audio comes from the
  // copy.
  EXPECT_FALSE(f.sumida) << "its audio is the copy";
  EXPECT_EQ(f.estado, EstadoFaixa::pronta);
  EXPECT_EQ(f.audio.ler(), original);
  const auto c = b->caminhoDoAudio(f);
  ASSERT_TRUE(c);
  // caminhoDoAudio points into the store's own folder when the audio is the copy.
  EXPECT_EQ(c->parent_path(), dados() / "v7er");
  EXPECT_EQ(b->prontas().size(), 1u);
  EXPECT_EQ(bytesDeAudioGuardados(dados()), original.size()) << "nothing deleted";
}

TEST_F(MusicaNoLugar, AMissingFileKeepsItsRecordAndIsRelinkedFromAFolder) {
  teste::escrever(musica("a.wav"), wav(1, 60));
  teste::escrever(musica("b.wav"), wav(1.2, 64));
  {
    Biblioteca b(laco, dados(), 1);
    const auto n = b.adicionar({arquivoDoDisco(musica("a.wav")), arquivoDoDisco(musica("b.wav"))});
    esperar(laco, b);
    // Setting the key by hand marks it manual, which the record must keep through the relink and
    // the restart.
    ASSERT_TRUE(b.definirTom(n[0], "5A"));
    esperar(laco, b);
  }
  const fs::path novo = pasta / "disco novo" / "sub" / "a.wav";
  fs::create_directories(novo.parent_path());
  fs::rename(musica("a.wav"), novo);
  // A file of the same name but another size is not the one.
  teste::escrever(pasta / "disco novo" / "b.wav", wav(2, 64));
  fs::remove(musica("b.wav"));

  auto b = abrir();
  procurar(*b);
  const Ref a = b->faixas()[0];
  EXPECT_TRUE(a->sumida);
  EXPECT_TRUE(b->faixas()[1]->sumida);
  // A missing file keeps its state, key and analysis; only export and the audio path are refused.
  EXPECT_EQ(a->estado, EstadoFaixa::pronta) << "its analysis stays";
  EXPECT_EQ(a->tom->camelot, "5A");
  EXPECT_TRUE(b->prontas().empty()) << "a missing file cannot be exported";
  EXPECT_FALSE(b->caminhoDoAudio(*a));
  EXPECT_EQ(b->contagem().sumidas, 2);

  // Starting at -1 makes it plain whether the callback ran at all. The listener object is kept in
  // ouvindo for the rest of the test.
  int relinks = -1;
  auto ouvindo = b->aoLocalizar([&](const int& n) { relinks = n; });
  // a.wav is found in a subfolder of the given folder.
  b->localizar(pasta / "disco novo");
  esperar(laco, *b);
  EXPECT_EQ(relinks, 1);
  EXPECT_FALSE(a->sumida);
  EXPECT_TRUE(b->faixas()[1]->sumida);
  EXPECT_EQ(b->caminhoDoAudio(*a), novo);
  EXPECT_EQ(a->audio.ler(), teste::lerBytes(novo));
  b.reset();
  b = abrir();
  procurar(*b);
  // After the restart the record points to the new place, so the relink was written to the store.
  EXPECT_FALSE(b->faixas()[0]->sumida) << "the new place is stored";
  EXPECT_EQ(b->faixas()[0]->audio.caminho, novo);
  EXPECT_TRUE(b->faixas()[0]->manuais.tom);
}

TEST_F(MusicaNoLugar, AChangedFileIsAnalysedAgainKeepingWhatWasSetByHand) {
  teste::escrever(musica("muda.wav"), wav(1, 60));
  {
    Biblioteca b(laco, dados(), 1);
    const auto f = b.adicionar({arquivoDoDisco(musica("muda.wav"))}).at(0);
    esperar(laco, b);
    ASSERT_NEAR(f->duracao, 1.0, 1e-3);
    ASSERT_TRUE(b.definirTom(f, "11B"));
    esperar(laco, b);
  }
  teste::escrever(musica("muda.wav"), wav(2.5, 67));
  // Pushes the modification time 5 s later so the change is seen even if the rewrite fell within
  // the same timestamp as before.
  fs::last_write_time(musica("muda.wav"), fs::last_write_time(musica("muda.wav")) + std::chrono::seconds(5));
  auto b = abrir();
  const std::string chaveAntes = b->faixas()[0]->chave;
  procurar(*b);
  const Faixa& f = *b->faixas()[0];
  EXPECT_EQ(f.estado, EstadoFaixa::pronta);
  // The new length shows the new bytes were decoded, while the hand-set key and the record's key
  // stay unchanged.
  EXPECT_NEAR(f.duracao, 2.5, 1e-3) << "the new bytes were analysed";
  EXPECT_EQ(f.audio.tamanho, fs::file_size(musica("muda.wav")));
  EXPECT_EQ(f.tom->camelot, "11B");
  EXPECT_TRUE(f.manuais.tom);
  EXPECT_EQ(f.chave, chaveAntes) << "the record keeps its identity";
  b.reset();
  b = abrir();
  procurar(*b);
  EXPECT_EQ(b->faixas().size(), 1u);
  EXPECT_NEAR(b->faixas()[0]->duracao, 2.5, 1e-3);
  // After one reanalysis, a restart with the file unchanged queues no work.
  EXPECT_EQ(b->progresso().total, 0) << "an unchanged file is not analysed again";
}

TEST_F(MusicaNoLugar, FoldersAreWalkedRememberedAndLookedAtAgain) {
  const fs::path raiz = pasta / "Música";
  teste::escrever(raiz / "1.wav", wav(0.5));
  teste::escrever(raiz / "Álbum" / "2.wav", wav(0.6));
  // A non-audio file is ignored, and the folder with only a text file produces the single warning
  // checked below.
  teste::escrever(raiz / "Álbum" / "capa.jpg", "não é música");
  teste::escrever(pasta / "sem música" / "notas.txt", "nada");
  auto b = abrir();
  // 1.wav is added first, so the folder import has to skip it and add only 2.wav.
  b->adicionar({arquivoDoDisco(raiz / "1.wav")});
  std::vector<std::string> avisos;
  auto ouvindo = b->aoAvisar([&](const std::string& m) { avisos.push_back(m); });
  b->importar({raiz, pasta / "sem música"});
  // The import runs on the loop: it is active right after the call and done only after the loop is
  // drained.
  EXPECT_TRUE(b->importacao().ativa);
  esperar(laco, *b);
  EXPECT_FALSE(b->importacao().ativa);
  ASSERT_EQ(b->faixas().size(), 2u) << "the file already there is skipped";
  EXPECT_EQ(b->faixas()[1]->audio.caminho, raiz / "Álbum" / "2.wav");
  EXPECT_EQ(avisos, std::vector<std::string>{"Nenhuma música em " + caminhoParaUtf8(pasta / "sem música")});
  // Imported folders are remembered in the order given, as weakly canonical paths.
  EXPECT_EQ(b->pastas(), (std::vector<fs::path>{fs::weakly_canonical(raiz), fs::weakly_canonical(pasta / "sem música")}));

  teste::escrever(raiz / "Novo" / "3.wav", wav(0.7));
  b.reset();
  b = abrir();
  procurar(*b);
  ASSERT_EQ(b->faixas().size(), 3u) << "a file that appeared in a collection folder comes in";
  // A file that appeared later in a remembered folder is added on the next scan, titled from its
  // file name.
  EXPECT_EQ(b->faixas()[2]->titulo, "3");
  EXPECT_TRUE(avisos.size() == 1u) << "looking again says nothing of folders without music";
}

TEST_F(MusicaNoLugar, FailuresAndWarningsAreStoredAndCounted) {
  // The 5000 bytes of filler are not a decodable MP3, so this track ends up with estado erro and
  // an error text.
  teste::escrever(musica("ruim.mp3"), std::string(5000, '\x17'));
  teste::escrever(musica("boa.wav"), wav(1));
  teste::escrever(musica("cortada.wav"), wav(2, 60, 6));
  teste::escrever(musica("some.wav"), wav(1, 62));
  {
    Biblioteca b(laco, dados(), 1);
    // musica("") is the musicas folder itself, so all four files are imported at once.
    b.importar({musica("")});
    esperar(laco, b);
    EXPECT_EQ(b.faixas().size(), 4u);
  }
  fs::remove(musica("some.wav"));
  auto b = abrir();
  // The failed track is stored as failed, so opening the store does not queue it for analysis
  // again.
  EXPECT_EQ(b->progresso().total, 0) << "a failure is not analysed again at every start";
  procurar(*b);
  const auto c = b->contagem();
  EXPECT_EQ(c.musicas, 4);
  // Three analysed tracks: the good one, the truncated one and the one later removed. The bad MP3
  // is the single error.
  EXPECT_EQ(c.analisadas, 3);
  EXPECT_EQ(c.comErro, 1);
  EXPECT_EQ(c.sumidas, 1);
  for (const auto& f : b->faixas()) {
    SCOPED_TRACE(f->arquivo);
    if (f->arquivo == "ruim.mp3") {
      EXPECT_EQ(f->estado, EstadoFaixa::erro);
      EXPECT_FALSE(f->erro.empty());
    }
    // Only the file whose header claims more data than it holds carries a warning.
    EXPECT_EQ(f->aviso.empty(), f->arquivo != "cortada.wav");
  }
}

}  // namespace
}  // namespace k7
