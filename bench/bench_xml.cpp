// Importing a rekordbox collection XML of 10 000 tracks with 40 000 cues (two hot cues, a memory
// cue and a loop each) and 300 playlists in 30 folders (30 000 entries): the file read and
// parsed, the records made, and the one transaction on the disk, before any analysis. The audio
// files exist (empty: the import only looks at their size and time); the XML and the files are
// made once in the temporary folder and kept. The counter picoMiB is the process's peak
// resident memory. And writing the same collection back out as XML.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "base/laco_manual.h"
#include "dj/colecao/biblioteca.h"
#include "dj/colecao/rekordbox_xml.h"

namespace k7 {
namespace {

namespace fs = std::filesystem;

constexpr int FAIXAS = 10000, PASTAS = 30, PLAYLISTS = 300, POR_PLAYLIST = 100;

fs::path pastaDoBench() {
  return fs::temp_directory_path() / "k7dj-bench-xml-10000";
}

fs::path xmlDoBench() {
  const fs::path pasta = pastaDoBench();
  const fs::path xml = pasta / "colecao.xml";
  if (fs::exists(pasta / "pronto")) return xml;
  fs::remove_all(pasta);
  fs::create_directories(pasta / "musicas");
  std::ofstream o(xml);
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
       "<PRODUCT Name=\"rekordbox\" Version=\"6.8.5\" Company=\"AlphaTheta\"/>\n<COLLECTION Entries=\""
    << FAIXAS << "\">\n";
  for (int i = 1; i <= FAIXAS; ++i) {
    const std::string nome = "Artista " + std::to_string(i % 700) + " - Faixa " + std::to_string(i) + ".mp3";
    std::ofstream(pasta / "musicas" / nome).flush();
    std::string loc = "file://localhost" + (pasta / "musicas").string() + "/" + nome;
    for (std::size_t p; (p = loc.find(' ')) != std::string::npos;) loc.replace(p, 1, "%20");
    const double bpm = 118 + i % 14;
    o << "<TRACK TrackID=\"" << i << "\" Name=\"Faixa " << i << "\" Artist=\"Artista " << i % 700
      << "\" Album=\"Álbum\" Genre=\"House\" Kind=\"MP3 File\" Size=\"0\" TotalTime=\"360\" Year=\"2020\" AverageBpm=\""
      << bpm << "\" Tonality=\"Am\" Comments=\"\" Rating=\"0\" Location=\"" << loc << "\">\n"
      << "<TEMPO Inizio=\"0.125\" Bpm=\"" << bpm << "\" Metro=\"4/4\" Battito=\"1\"/>\n"
      << "<POSITION_MARK Name=\"\" Type=\"0\" Start=\"0.125\" Num=\"-1\"/>\n"
      << "<POSITION_MARK Name=\"Drop\" Type=\"0\" Start=\"64.125\" Num=\"0\" Red=\"230\" Green=\"40\" Blue=\"10\"/>\n"
      << "<POSITION_MARK Name=\"Break\" Type=\"0\" Start=\"128.5\" Num=\"1\" Red=\"0\" Green=\"0\" Blue=\"255\"/>\n"
      << "<POSITION_MARK Name=\"\" Type=\"4\" Start=\"192.125\" End=\"200.125\" Num=\"-1\"/>\n</TRACK>\n";
  }
  o << "</COLLECTION>\n<PLAYLISTS>\n<NODE Type=\"0\" Name=\"ROOT\" Count=\"" << PASTAS << "\">\n";
  for (int p = 0; p < PASTAS; ++p) {
    o << "<NODE Type=\"0\" Name=\"Pasta " << p << "\" Count=\"" << PLAYLISTS / PASTAS << "\">\n";
    for (int l = 0; l < PLAYLISTS / PASTAS; ++l) {
      o << "<NODE Name=\"Lista " << p << "." << l << "\" Type=\"1\" KeyType=\"0\" Entries=\"" << POR_PLAYLIST << "\">\n";
      for (int e = 0; e < POR_PLAYLIST; ++e)
        o << "<TRACK Key=\"" << 1 + (p * 997 + l * 131 + e * 17) % FAIXAS << "\"/>\n";
      o << "</NODE>\n";
    }
    o << "</NODE>\n";
  }
  o << "</NODE>\n</PLAYLISTS>\n</DJ_PLAYLISTS>\n";
  o.close();
  std::ofstream(pasta / "pronto") << FAIXAS << '\n';
  return xml;
}

double picoMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_importarXml(benchmark::State& state) {
  const fs::path xml = xmlDoBench();
  const fs::path dados = pastaDoBench() / "dados";
  std::size_t faixas = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dados);
    {
      LacoManual laco;
      Biblioteca b(laco, dados, 1);
      b.restaurar();
      state.ResumeTiming();
      const XmlLido lido = lerArquivoXmlDoRekordbox(xml, {"rekordbox (bench)", true});
      const auto r = b.importarPacote(lido.pacote);
      b.esperarGravacoes();
      state.PauseTiming();
      faixas = static_cast<std::size_t>(r->faixas);
    }
    state.ResumeTiming();
  }
  state.counters["faixas"] = static_cast<double>(faixas);
  state.counters["picoMiB"] = picoMiB();
}
BENCHMARK(BM_importarXml)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_gravarXml(benchmark::State& state) {
  const fs::path xml = xmlDoBench();
  const fs::path dados = pastaDoBench() / "dados-gravar";
  fs::remove_all(dados);
  LacoManual laco;
  Biblioteca b(laco, dados, 1);
  b.restaurar();
  b.importarPacote(lerArquivoXmlDoRekordbox(xml, {"rekordbox (bench)", true}).pacote);
  b.esperarGravacoes();
  for (auto _ : state) benchmark::DoNotOptimize(xmlDaColecao(b, {}));
}
BENCHMARK(BM_gravarXml)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace k7
