// A re-export as a sync, against folders standing for the stick: what is already there is left
// alone, what changed is written, and the stick ends as a full export into an empty folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dj/exportacao/gravacao_no_pendrive.h"
#include "dj/exportacao/pdb.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using teste::lerBytes;
using teste::PastaTemporaria;

// A day ago, so the tests never race the clock or the 2-second window.
const fs::file_time_type ONTEM = fs::file_time_type::clock::now() - std::chrono::hours(24);

struct Arquivo {
  Bytes bytes;
  fs::file_time_type hora;
};

// Every file of the layout (backups are outside it), with its bytes and time.
std::map<std::string, Arquivo> foto(const fs::path& stick) {
  std::map<std::string, Arquivo> r;
  for (fs::recursive_directory_iterator it(stick), fim; it != fim; ++it) {
    const std::string rel = it->path().lexically_relative(stick).generic_string();
    if (it->is_directory() && it->path().filename().string().starts_with(".antes-v7er-")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || rel.find(".antes-v7er-") != std::string::npos) continue;
    r[rel] = {lerBytes(it->path()), fs::last_write_time(it->path())};
  }
  return r;
}

ino_t inode(const fs::path& p) {
  struct stat s {};
  return ::stat(p.c_str(), &s) == 0 ? s.st_ino : 0;
}

class Sincronia : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(stick()); }
  fs::path stick() const { return pasta / "stick"; }
  fs::path fonte(const std::string& nome) const { return pasta / "fontes" / nome; }

  // A source file of its own content, dated yesterday.
  void criar(const std::string& nome, std::size_t tamanho, int semente) {
    std::string c(tamanho, '\0');
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>(i * 31 + static_cast<std::size_t>(semente));
    teste::escrever(fonte(nome), c);
    fs::last_write_time(fonte(nome), ONTEM);
  }

  MapaDoPendrive montar(const std::vector<std::string>& nomes, bool comHash = false) const {
    std::vector<FaixaDoPendrive> faixas;
    for (const auto& n : nomes) {
      FaixaDoPendrive f;
      f.arquivo = n;
      f.artista = n.substr(0, n.find(" - "));
      f.titulo = n;
      f.bpm = 124;
      f.duracao = 60;
      f.hotCues = {{1, 10, "Intro"}};
      f.origem = OrigemDoAudio{fonte(n), fs::file_size(fonte(n)), {}};
      if (comHash) {
        std::error_code ec;
        f.origem->sha256 = sha256DoArquivo(fonte(n), ec);
      }
      faixas.push_back(std::move(f));
    }
    OpcoesDoPendrive o;
    o.data = "2026-12-14";
    return montarPendrive(std::move(faixas), o);
  }

  // The same map written whole into an empty folder.
  std::map<std::string, Arquivo> inteiro(const MapaDoPendrive& m) {
    const fs::path vazio = pasta / ("inteiro" + std::to_string(++inteiros));
    fs::create_directories(vazio);
    const auto r = gravarPendrive(vazio, m);
    EXPECT_TRUE(r.ok()) << r.erro;
    EXPECT_EQ(r.musicasQueJaEstavam, 0u);
    return foto(vazio);
  }

  void igualAoInteiro(const MapaDoPendrive& m) {
    const auto a = foto(stick());
    const auto b = inteiro(m);
    ASSERT_EQ(a.size(), b.size());
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      SCOPED_TRACE(i->first);
      ASSERT_EQ(i->first, j->first);
      EXPECT_TRUE(i->second.bytes == j->second.bytes);
      // Audio carries its source's time in both; the other files are simply new.
      if (i->first.starts_with("Contents/")) {
        const auto d = i->second.hora - j->second.hora;
        EXPECT_LE(std::chrono::abs(d), std::chrono::seconds(2));
      }
    }
  }

  PastaTemporaria pasta;
  int inteiros = 0;
};

TEST_F(Sincronia, ReexportarGravaSoOQueMudou) {
  for (int i = 0; i < 4; ++i) criar("Artist - Song " + std::to_string(i) + ".mp3", 200000 + 1000 * i, i);
  const std::vector<std::string> tres = {"Artist - Song 0.mp3", "Artist - Song 1.mp3", "Artist - Song 2.mp3"};
  const std::vector<std::string> quatro = {"Artist - Song 0.mp3", "Artist - Song 3.mp3", "Artist - Song 1.mp3",
                                           "Artist - Song 2.mp3"};
  const auto audio = [&](const std::string& n) { return stick() / "Contents/Artist" / n; };

  struct Passo {
    const char* nome;
    std::function<void()> antes;
    std::vector<std::string> faixas;
    Comparacao comparar;
    std::size_t gravados, jaEstavam, diferentes;
    std::vector<std::string> reescritas;  // audio files that must be new files afterwards
    std::vector<int> analises;            // the tracks (by place) whose analysis files are written
  };
  const Passo passos[] = {
      {"primeiro export", [] {}, tres, Comparacao::TamanhoEHora, 10, 0, 0, tres, {1, 2, 3}},
      // Only the database: the analysis files already hold the same bytes.
      {"o mesmo de novo", [] {}, tres, Comparacao::TamanhoEHora, 1, 3, 0, {}, {}},
      // The new track lands in the second place: the analysis files from there on are written
      // again, no old audio is.
      {"uma faixa a mais", [] {}, quatro, Comparacao::TamanhoEHora, 8, 3, 0, {"Artist - Song 3.mp3"}, {2, 3, 4}},
      {"fonte com outra hora e o mesmo tamanho",
       [&] { fs::last_write_time(fonte("Artist - Song 1.mp3"), ONTEM + std::chrono::seconds(30)); }, quatro,
       Comparacao::TamanhoEHora, 2, 3, 0, {"Artist - Song 1.mp3"}, {}},
      {"a hora do FAT: 2 s de diferença ainda é o mesmo arquivo",
       [&] { fs::last_write_time(audio("Artist - Song 2.mp3"), ONTEM - std::chrono::seconds(2)); }, quatro,
       Comparacao::TamanhoEHora, 1, 4, 0, {}, {}},
      // Content altered on the stick with its time kept: only the content check sees it.
      {"conteúdo alterado, hora mantida: a checagem rápida não vê",
       [&] {
         std::string c = teste::lerTexto(audio("Artist - Song 0.mp3"));
         c[1000] ^= 0x55;
         teste::escrever(audio("Artist - Song 0.mp3"), c);
         fs::last_write_time(audio("Artist - Song 0.mp3"), ONTEM);
       },
       quatro, Comparacao::TamanhoEHora, 1, 4, 0, {}, {}},
      {"--verificar regrava o alterado", [] {}, quatro, Comparacao::Conteudo, 2, 3, 1, {"Artist - Song 0.mp3"}, {}},
      {"--verificar num pendrive certo não grava áudio", [] {}, quatro, Comparacao::Conteudo, 1, 4, 0, {}, {}},
  };
  for (const Passo& passo : passos) {
    SCOPED_TRACE(passo.nome);
    passo.antes();
    std::map<std::string, ino_t> antes;
    for (const auto& n : quatro) antes[n] = inode(audio(n));
    const MapaDoPendrive m = montar(passo.faixas, passo.comparar == Comparacao::Conteudo);
    OpcoesDaGravacao o;
    o.comparar = passo.comparar;
    const auto r = gravarPendrive(stick(), m, o);
    ASSERT_TRUE(r.ok()) << r.erro;
    EXPECT_EQ(r.arquivosGravados, passo.gravados);
    EXPECT_EQ(r.musicasQueJaEstavam, passo.jaEstavam);
    EXPECT_EQ(r.musicasDiferentes, passo.diferentes);
    EXPECT_TRUE(r.antigas.empty());
    std::uint64_t bytes = 0;
    const auto analiseEscrita = [&](const std::string& c) {
      for (int n : passo.analises)
        if (c.starts_with(pastaDeAnalise(static_cast<std::uint32_t>(n)) + "/")) return true;
      return false;
    };
    for (const auto& a : m)
      if (a.caminho == CAMINHO_DO_PDB || analiseEscrita(a.caminho) ||
          std::find(passo.reescritas.begin(), passo.reescritas.end(), fs::path(a.caminho).filename()) !=
              passo.reescritas.end())
        bytes += a.tamanho();
    EXPECT_EQ(r.bytesGravados, bytes);
    for (const auto& n : passo.faixas) {
      const bool reescrita = std::find(passo.reescritas.begin(), passo.reescritas.end(), n) != passo.reescritas.end();
      EXPECT_EQ(inode(audio(n)) != antes[n], reescrita) << n;
      if (reescrita) {
        EXPECT_EQ(fs::last_write_time(audio(n)), fs::last_write_time(fonte(n))) << n;
      }
    }
    if (passo.comparar == Comparacao::Conteudo || passo.reescritas.size() == passo.faixas.size()) igualAoInteiro(m);
  }
  // Each count agrees with its words, zero as plural.
  struct Caso {
    std::size_t gravados, jaEstavam;
    const char* texto;
  } casos[] = {{9, 4, "Gravados 9 arquivos (0,1 MB); 4 músicas já estavam no pendrive."},
               {1, 1, "Gravado 1 arquivo (0,1 MB); 1 música já estava no pendrive."},
               {0, 0, "Gravados 0 arquivos (0,1 MB); 0 músicas já estavam no pendrive."}};
  for (const auto& c : casos) {
    ResultadoDaGravacao r;
    r.arquivosGravados = c.gravados;
    r.bytesGravados = 123456;
    r.musicasQueJaEstavam = c.jaEstavam;
    EXPECT_EQ(relatorioDaGravacao(r), c.texto);
  }
  EXPECT_EQ(avisoDeAntigas(1), "1 música do export anterior não está neste.");
  EXPECT_EQ(avisoDeAntigas(2), "2 músicas do export anterior não estão neste.");
}

TEST_F(Sincronia, MusicasQueSairamSoSaemQuandoPedidoESoElas) {
  for (int i = 0; i < 3; ++i) criar("Artist - Song " + std::to_string(i) + ".mp3", 50000 + i, i);
  criar("Other - Solo.mp3", 40000, 9);
  ASSERT_TRUE(gravarPendrive(stick(), montar({"Artist - Song 0.mp3", "Artist - Song 1.mp3", "Other - Solo.mp3",
                                              "Artist - Song 2.mp3"}))
                  .ok());
  // A file of the DJ's own beside ours, and one the database never listed in our folder.
  teste::escrever(stick() / "Contents/Artist/notas.txt", "meu");
  teste::escrever(stick() / "Contents/Minhas/gravacao.wav", "minha");

  const MapaDoPendrive m = montar({"Artist - Song 0.mp3", "Artist - Song 2.mp3"});
  const auto r = gravarPendrive(stick(), m);
  ASSERT_TRUE(r.ok()) << r.erro;
  EXPECT_EQ(r.musicasQueJaEstavam, 2u);
  EXPECT_EQ(r.antigas, (std::vector<std::string>{"/Contents/Artist/Artist - Song 1.mp3", "/Contents/Other/Other - Solo.mp3"}));
  EXPECT_EQ(avisoDeAntigas(r.antigas.size()), "2 músicas do export anterior não estão neste.");
  // Reported, still there until asked.
  EXPECT_TRUE(fs::exists(stick() / "Contents/Other/Other - Solo.mp3"));

  // The list handed back may be stale or tampered with: what the present database lists, what is
  // outside Contents or outside the stick, and what is not a plain file all stay.
  const fs::path fora = pasta / "fora.mp3";
  teste::escrever(fora, "fora");
  fs::create_directory_symlink(pasta.caminho(), stick() / "Contents/Link");
  std::vector<std::string> pedidas = r.antigas;
  for (const char* c : {"/Contents/Artist/Artist - Song 0.mp3", "/Contents/artist/ARTIST - SONG 2.mp3",
                        "/PIONEER/rekordbox/export.pdb", "/Contents/../fora.mp3", "/Contents/Link/fora.mp3",
                        "/Contents/Artist"})
    pedidas.push_back(c);
  const auto removidas = removerAntigas(stick(), pedidas);
  EXPECT_EQ(removidas.erro, "");
  EXPECT_EQ(removidas.removidas, 2u);
  EXPECT_FALSE(fs::exists(stick() / "Contents/Artist/Artist - Song 1.mp3"));
  EXPECT_FALSE(fs::exists(stick() / "Contents/Other")) << "the folder it emptied";
  EXPECT_TRUE(fs::exists(fora));
  EXPECT_EQ(teste::lerTexto(stick() / "Contents/Artist/notas.txt"), "meu");
  EXPECT_EQ(teste::lerTexto(stick() / "Contents/Minhas/gravacao.wav"), "minha");
  fs::remove(stick() / "Contents/Artist/notas.txt");
  fs::remove_all(stick() / "Contents/Minhas");
  fs::remove(stick() / "Contents/Link");
  igualAoInteiro(m);

  // A database that cannot be read: nothing can be known to be free, nothing goes.
  teste::escrever(stick() / "PIONEER/rekordbox/export.pdb", "quebrado");
  const auto recusada = removerAntigas(stick(), {"/Contents/Artist/Artist - Song 0.mp3"});
  EXPECT_EQ(recusada.removidas, 0u);
  EXPECT_FALSE(recusada.erro.empty());
  EXPECT_TRUE(fs::exists(stick() / "Contents/Artist/Artist - Song 0.mp3"));
}

TEST_F(Sincronia, UmBancoAnteriorEstranhoNaoApontaParaForaDoLayout) {
  criar("Artist - Song 0.mp3", 30000, 1);
  teste::escrever(stick() / "PIONEER/USBANLZ/x.DAT", "nosso?");
  teste::escrever(pasta / "alheio.mp3", "alheio");
  DescricaoPdb d;
  for (const char* c : {"/PIONEER/USBANLZ/x.DAT", "/Contents/../../alheio.mp3", "/../alheio.mp3", "Contents"}) {
    FaixaPdb t;
    t.id = static_cast<std::uint32_t>(d.tracks.size() + 1);
    t.filePath = c;
    d.tracks.push_back(t);
  }
  const Bytes pdb = montarPdb(d);
  teste::escrever(stick() / "PIONEER/rekordbox/export.pdb", std::string(pdb.begin(), pdb.end()));
  const auto r = gravarPendrive(stick(), montar({"Artist - Song 0.mp3"}));
  ASSERT_TRUE(r.ok()) << r.erro;
  EXPECT_TRUE(r.antigas.empty());
  EXPECT_EQ(removerAntigas(stick(), {"/PIONEER/USBANLZ/x.DAT", "/Contents/../../alheio.mp3"}).removidas, 0u);
  EXPECT_TRUE(fs::exists(stick() / "PIONEER/USBANLZ/x.DAT"));
  EXPECT_TRUE(fs::exists(pasta / "alheio.mp3"));
}

// A stick of 2 MB/s: its clock is the bytes that have reached it.
TEST_F(Sincronia, ProgressoMedidoNumPendriveLento) {
  for (int i = 0; i < 3; ++i) criar("Artist - Song " + std::to_string(i) + ".mp3", 1000000, i);
  const MapaDoPendrive m = montar({"Artist - Song 0.mp3", "Artist - Song 1.mp3", "Artist - Song 2.mp3"});
  OpcoesDaGravacao o;
  o.relogio = [&] {
    std::uint64_t escritos = 0;
    for (const auto& e : fs::recursive_directory_iterator(stick()))
      if (e.path().filename().string().ends_with(".k7-parcial")) escritos += e.file_size();
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(escritos / 2e6)));
  };
  std::vector<std::string> textos;
  o.progresso = [&](const ProgressoDaGravacao& p) {
    if (p.fase == ProgressoDaGravacao::Fase::Gravando) textos.push_back(textoDaVelocidade(p));
  };
  ASSERT_TRUE(gravarPendrive(stick(), m, o).ok());
  ASSERT_EQ(textos.size(), m.size());
  // Too little written to measure at first; then 2 MB/s, and the time left from it.
  EXPECT_EQ(textos[0].find("MB/s"), std::string::npos) << textos[0];
  EXPECT_NE(textos[5].find(" MB · 2,0 MB/s · faltam 0:01"), std::string::npos) << textos[5];
  EXPECT_TRUE(textos.back().ends_with(" MB · 2,0 MB/s · faltam 0:00")) << textos.back();
}

TEST(MedidorDeVelocidade, MostraAVelocidadeDeAgoraNaoAMedia) {
  MedidorDeVelocidade m(5);
  EXPECT_FALSE(m.bytesPorSegundo());
  m.medir(0, 0);
  m.medir(0.1, 4000000);
  EXPECT_FALSE(m.bytesPorSegundo()) << "a tenth of a second is not a measure";
  // 4 MB/s for 10 s (the stick's cache), then 1 MB/s.
  for (int s = 1; s <= 10; ++s) m.medir(s, static_cast<std::uint64_t>(s) * 4000000);
  EXPECT_DOUBLE_EQ(*m.bytesPorSegundo(), 4e6);
  for (int s = 11; s <= 20; ++s) m.medir(s, 40000000 + static_cast<std::uint64_t>(s - 10) * 1000000);
  EXPECT_DOUBLE_EQ(*m.bytesPorSegundo(), 1e6);
  EXPECT_DOUBLE_EQ(*m.segundosRestantes(110000000), 60.0);

  ProgressoDaGravacao p;
  p.bytesFeitos = 1534000000;
  p.bytesTotal = 20480000000;
  EXPECT_EQ(textoDaVelocidade(p), "1534 de 20480 MB");
  p.bytesPorSegundo = 14.2e6;
  p.segundosRestantes = 3600 + 21 * 60 + 7;
  EXPECT_EQ(textoDaVelocidade(p), "1534 de 20480 MB · 14,2 MB/s · faltam 1:21:07");
}

}  // namespace
}  // namespace k7
