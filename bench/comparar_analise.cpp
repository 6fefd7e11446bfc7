// Runs our analysis and the tempo detectors Debian ships (aubio, bpm-tools, soundstretch) over
// the synthetic corpus and prints how often each finds the tempo, where it puts the first beat,
// how often our key is right, and what each costs in CPU time on a five-minute track.
//
// comparar_analise [--k7dj PROGRAMA] [--segundos N] [--pasta PASTA] [--so-gravar] [--so-nosso]
// Without --k7dj our analysis runs in this process on the same 16-bit samples the WAV holds.
// --so-gravar only writes the corpus as WAV files into PASTA, for other measurements;
// --so-nosso leaves the other detectors out.

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/corpus_analise.h"
#include "analysis/analise.h"

namespace fs = std::filesystem;
using k7::corpus::Faixa;

namespace {

// Sums user and system CPU seconds of this process's terminated, waited-for children. Because a
// child's time is counted only once it is waited for, `rodar` reads this after `pclose`, and the
// difference covers the shell and the tool it ran.
double cpuFilhos() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The same user plus system sum for this process itself, used to time the in-process analysis.
double cpuProprio() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Saida {
  std::string texto;
  double cpu = 0;
};

// The paths are ours (a folder this program made, names it chose), quoted for the shell.
std::string aspas(const fs::path& p) {
  return "'" + p.string() + "'";
}

// Runs a command through the shell with stderr merged into stdout, so output a tool prints on
// either stream is captured. Reads until `fread` returns 0. The command's exit status is ignored;
// only a failed `popen` throws.
Saida rodar(const std::string& comando) {
  const double antes = cpuFilhos();
  FILE* p = popen((comando + " 2>&1").c_str(), "r");
  if (!p) throw std::runtime_error("não consegui rodar " + comando);
  Saida s;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) s.texto.append(buf.data(), n);
  pclose(p);
  s.cpu = cpuFilhos() - antes;
  return s;
}

// Parses a double from the text right after the first occurrence of `marca`; `stod` skips leading
// spaces. For example, "Detected BPM rate 124.0" gives 124.0. A missing mark, or text after it
// that is not a number, gives nullopt instead of an exception.
std::optional<double> numeroApos(const std::string& texto, const std::string& marca) {
  const auto i = texto.find(marca);
  if (i == std::string::npos) return std::nullopt;
  try {
    return std::stod(texto.substr(i + marca.size()));
  } catch (...) {
    return std::nullopt;
  }
}

// Reads only the first whitespace-separated token, so output such as "124.02 bpm" gives 124.02.
// Output that starts with a word gives nullopt.
std::optional<double> primeiroNumero(const std::string& texto) {
  std::istringstream in(texto);
  double v;
  if (in >> v) return v;
  return std::nullopt;
}

// One detector's answer on one track; an empty field means the detector gave nothing. `meu` marks
// our own results, and the summary uses it to decide whether the downbeat and silence columns
// apply.
struct Resultado {
  std::optional<double> bpm;
  std::optional<double> primeiroS;  // ours: the first downbeat; the others: their first beat
  std::optional<std::string> camelot;
  std::optional<double> confiancaTom;
  bool meu = false;
};

// `r` holds one entry per corpus track, in the order of `faixas`; both printers index it by the
// track's position.
struct Detector {
  std::string nome;
  std::vector<Resultado> r;
};

// The same samples twice: a WAV for aubio, soundstretch and the external analyser, and raw
// native-order floats fed to bpm-tools on stdin.
struct Arquivos {
  fs::path wav, raw;
};

// With a program path, runs `analisar` and parses only the first output line as JSON; a result
// carrying "erro" stays empty. Otherwise it analyses `x` in process. A missing key confidence
// becomes 0.
Resultado nosso(const std::optional<std::string>& k7dj, const Arquivos& a, const std::vector<float>& x) {
  Resultado r;
  r.meu = true;
  double bpm, primeiroMs;
  if (k7dj) {
    const auto s = rodar(aspas(*k7dj) + " analisar " + aspas(a.wav));
    const auto j = nlohmann::json::parse(s.texto.substr(0, s.texto.find('\n')));
    if (j.contains("erro")) return r;
    bpm = j.at("bpm");
    primeiroMs = j.at("primeiroMs");
    if (j.contains("tom") && j.at("tom").is_object()) {
      r.camelot = j.at("tom").at("camelot");
      r.confiancaTom = j.at("tom").value("confianca", 0.0);
    }
  } else {
    const auto an = k7::analisarFaixa(x, k7::corpus::TAXA);
    bpm = an.bpm;
    primeiroMs = an.primeiroMs;
    if (an.tom) {
      r.camelot = an.tom->camelot;
      r.confiancaTom = an.tom->confianca;
    }
  }
  // No tempo is an answer of its own: the track has no grid.
  if (bpm > 0) {
    r.bpm = bpm;
    // Milliseconds to seconds: 120 ms becomes 0.12 s.
    r.primeiroS = primeiroMs / 1000;
  }
  return r;
}

Resultado aubio(const Arquivos& a) {
  Resultado r;
  r.bpm = primeiroNumero(rodar("aubio tempo " + aspas(a.wav)).texto);
  // The first number `aubio beat` prints is taken as its first beat, in seconds.
  r.primeiroS = primeiroNumero(rodar("aubio beat " + aspas(a.wav)).texto);
  return r;
}

Resultado bpmTools(const Arquivos& a) {
  // Given the same range our detector folds into; its own default stops at 146.
  Resultado r;
  r.bpm = primeiroNumero(rodar("bpm -m 82 -x 175 -f %0.3f < " + aspas(a.raw)).texto);
  return r;
}

Resultado soundstretch(const Arquivos& a) {
  Resultado r;
  // soundstretch reports only a tempo, so this detector never has a first beat.
  r.bpm = numeroApos(rodar("soundstretch " + aspas(a.wav) + " -bpm").texto, "Detected BPM rate ");
  return r;
}

// Maps the tonic index and mode onto the Camelot wheel, with A for minor and B for major. For
// example, tonic 9 minor gives MENOR[9] = 8, so "8A". A track without a tempo gives "", which
// never matches a detector's key.
std::string camelotDe(const Faixa& f) {
  if (!f.temTempo()) return "";
  static constexpr int MAIOR[12] = {8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1};
  static constexpr int MENOR[12] = {5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10};
  return std::to_string(f.menor ? MENOR[f.tonica] : MAIOR[f.tonica]) + (f.menor ? "A" : "B");
}

// Distance in ms from a time to the nearest true beat.
double erroDeFase(const Faixa& f, double t) {
  // `P` is the beat period and `e` the offset wrapped into [0, P); the distance is to the nearer
  // beat. At 120 BPM, P = 0.5; with the first beat at 0.1 and t = 0.58, e = 0.48, giving min(0.48,
  // 0.02), or 20 ms.
  const double P = 60 / f.bpm;
  double e = std::fmod(t - f.primeiroS, P);
  if (e < 0) e += P;
  return std::min(e, P - e) * 1000;
}

// Takes the vector by value so sorting leaves the caller's copy alone. Empty gives NaN, which
// `fmt` prints as a dash. An even count averages the middle two: {1, 3, 4, 10} gives 3.5.
double mediana(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Arquivos gravar(const fs::path& pasta, const std::string& nome, const std::vector<float>& x) {
  Arquivos a{pasta / (nome + ".wav"), pasta / (nome + ".raw")};
  k7::corpus::gravarWav(a.wav, x);
  std::ofstream(a.raw, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(float));
  return a;
}

// NaN is printed as a dash so missing results read as absent rather than "nan".
std::string fmt(const char* f, double v) {
  if (std::isnan(v)) return "—";
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// The comparison, one row per detector: tempo, phase, downbeat, key, silence and CPU.
void imprimirResumo(const std::vector<k7::corpus::Faixa>& faixas, const std::vector<Detector>& ds,
                    const std::vector<double>& cpu, double segundos) {
  std::size_t nMusica = 0;
  for (const auto& f : faixas) nMusica += f.temTempo();
  const std::size_t nNada = faixas.size() - nMusica;
  std::cout << "Corpus: " << faixas.size() << " tracks of " << segundos << " s (" << nMusica
            << " with a tempo and a key, " << nNada
            << " with neither); CPU time on one 300 s track.\n\n"
            << "| detector | tempo within 0.05 BPM | within 0.5 BPM | octave, 3:2 or 4:3 errors | median tempo error "
               "(BPM) | beat phase within 10 ms | first-beat error, median / max (ms) | downbeat within 25 ms | "
               "key right | key confidence, right / wrong (median) | nothing on silence and noise | CPU s, 300 s track |\n"
            << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  for (std::size_t d = 0; d < ds.size(); ++d) {
    int certos = 0, perto = 0, oitava = 0, tons = 0, comTom = 0, fase10 = 0, compassos = 0, vazios = 0;
    std::vector<double> erros, fases, confCerta, confErrada;
    for (std::size_t i = 0; i < faixas.size(); ++i) {
      const auto& f = faixas[i];
      const auto& r = ds[d].r[i];
      // On silence and noise, success means reporting neither a tempo nor a key.
      if (!f.temTempo()) {
        vazios += !r.bpm && !r.camelot;
        continue;
      }
      // The key is judged even when this detector found no tempo.
      if (r.camelot) {
        ++comTom;
        const bool certo = *r.camelot == camelotDe(f);
        tons += certo;
        if (r.confiancaTom) (certo ? confCerta : confErrada).push_back(*r.confiancaTom);
      }
      if (!r.bpm) continue;
      const double e = std::abs(*r.bpm - f.bpm);
      erros.push_back(e);
      certos += e <= 0.05;
      perto += e <= 0.5;
      // Counts half, double, 3:2 and 4:3 answers: 62 found for 124 has ratio 0.5, so it counts.
      for (const double razao : {2.0, 0.5, 1.5, 2.0 / 3, 4.0 / 3, 3.0 / 4})
        oitava += std::abs(*r.bpm / f.bpm - razao) < 0.005;
      // Phase is judged only when the tempo is within 0.5 BPM. Only our result is checked against
      // the true downbeat, within 25 ms.
      if (r.primeiroS && e <= 0.5) {
        fases.push_back(erroDeFase(f, *r.primeiroS));
        fase10 += fases.back() <= 10;
        if (r.meu) compassos += std::abs(*r.primeiroS - f.primeiroTempoS()) * 1000 <= 25;
      }
    }
    // The denominators are all tracks with a tempo, not just those a detector answered, so silence
    // counts against it.
    const auto pct = [&](int k, std::size_t de) {
      return std::to_string(k) + "/" + std::to_string(de) + " (" + fmt("%.0f", 100.0 * k / static_cast<double>(de)) +
             " %)";
    };
    std::cout << "| " << ds[d].nome << " | " << pct(certos, nMusica) << " | " << pct(perto, nMusica) << " | " << oitava
              << " | " << fmt("%.3f", mediana(erros)) << " | " << pct(fase10, nMusica) << " | "
              << (fases.empty() ? "—"
                                : fmt("%.1f", mediana(fases)) + " / " +
                                      fmt("%.1f", *std::max_element(fases.begin(), fases.end())))
              << " | " << (ds[d].r.front().meu ? pct(compassos, nMusica) : "—") << " | "
              << (comTom ? pct(tons, nMusica) : "—") << " | "
              << (confCerta.empty() && confErrada.empty()
                      ? "—"
                      : fmt("%.2f", mediana(confCerta)) + " / " + fmt("%.2f", mediana(confErrada)))
              << " | " << (ds[d].r.front().meu || vazios ? pct(vazios, nNada) : "—") << " | " << fmt("%.2f", cpu[d])
              << " |\n";
  }
}

// Every track with what each detector found.
void imprimirFaixas(const std::vector<k7::corpus::Faixa>& faixas, const std::vector<Detector>& ds) {
  std::cout << "\n| track | true BPM | first beat / downbeat (s) |";
  for (const auto& d : ds) std::cout << ' ' << d.nome << " |";
  std::cout << "\n|---|---|---|";
  for (std::size_t d = 0; d < ds.size(); ++d) std::cout << "---|";
  std::cout << '\n';
  for (std::size_t i = 0; i < faixas.size(); ++i) {
    const auto& f = faixas[i];
    std::cout << "| " << f.nome << " | " << (f.temTempo() ? fmt("%.3f", f.bpm) : "—") << " | "
              << (f.temTempo() ? fmt("%.3f", f.primeiroS) + " / " + fmt("%.3f", f.primeiroTempoS()) : "—") << " |";
    // Each cell shows the tempo, "@" and the first beat, then the key marked ✗ when it differs
    // from the truth.
    for (const auto& d : ds) {
      const auto& r = d.r[i];
      std::cout << ' ' << (r.bpm ? fmt("%.2f", *r.bpm) : "—");
      if (r.primeiroS) std::cout << " @" << fmt("%.3f", *r.primeiroS);
      if (r.camelot)
        std::cout << ' ' << *r.camelot << (*r.camelot == camelotDe(f) ? "" : "✗")
                  << (r.confiancaTom ? " " + fmt("%.2f", *r.confiancaTom) : "");
      std::cout << " |";
    }
    std::cout << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> k7dj;
  double segundos = 60;
  fs::path pasta;
  bool soGravar = false, soNosso = false;
  // An unknown flag, or a flag missing its value, prints the usage and exits with 2.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--k7dj" && i + 1 < argc)
      k7dj = argv[++i];
    else if (a == "--segundos" && i + 1 < argc)
      segundos = std::stod(argv[++i]);
    else if (a == "--pasta" && i + 1 < argc)
      pasta = argv[++i];
    else if (a == "--so-gravar")
      soGravar = true;
    else if (a == "--so-nosso")
      soNosso = true;
    else {
      std::cerr << "uso: comparar_analise [--k7dj PROGRAMA] [--segundos N] [--pasta PASTA] [--so-gravar] [--so-nosso]\n";
      return 2;
    }
  }
  const bool temporaria = pasta.empty();
  // Without --pasta, a folder unique to this process is used and removed at the end.
  if (temporaria) pasta = fs::temp_directory_path() / ("k7dj-corpus-" + std::to_string(::getpid()));
  fs::create_directories(pasta);

  const auto faixas = k7::corpus::faixas();
  // Writes only the quantised WAVs and returns early, so the folder is kept even when it is
  // temporary.
  if (soGravar) {
    for (const auto& f : faixas) {
      const auto a = gravar(pasta, f.nome, k7::corpus::quantizar16(k7::corpus::sintetizar(f, segundos)));
      fs::remove(a.raw);
    }
    return 0;
  }
  // Fixed order: 0 is ours, then aubio, bpm-tools and soundstretch. The `cpu` entries use the same
  // indices.
  std::vector<Detector> ds = {{k7dj ? "K7 DJ (k7dj analisar)" : "K7 DJ (analisarFaixa)", {}},
                              {"aubio tempo / beat", {}},
                              {"bpm-tools bpm", {}},
                              {"soundstretch -bpm", {}}};
  // Keeps only our detector; the others' results and CPU stay out.
  if (soNosso) ds.resize(1);
  for (const auto& f : faixas) {
    // Quantising to 16 bits makes the in-process analysis see exactly the samples the WAV holds.
    const auto x = k7::corpus::quantizar16(k7::corpus::sintetizar(f, segundos));
    const auto a = gravar(pasta, f.nome, x);
    ds[0].r.push_back(nosso(k7dj, a, x));
    if (!soNosso) {
      ds[1].r.push_back(aubio(a));
      ds[2].r.push_back(bpmTools(a));
      ds[3].r.push_back(soundstretch(a));
    }
    // Each track's files are removed once every detector has run, so only one track sits on disk
    // at a time.
    fs::remove(a.wav);
    fs::remove(a.raw);
    std::cerr << f.nome << ":";
    // Progress on stderr, one tempo per detector, with NaN where none was found.
    for (const auto& d : ds) std::cerr << ' ' << d.r.back().bpm.value_or(NAN);
    std::cerr << '\n';
  }

  // CPU time on one five-minute track.
  std::vector<double> cpu(4, NAN);
  {
    // Always the second corpus track at 300 s, whatever --segundos says. Detectors left out keep
    // NaN and print as a dash.
    const auto x = k7::corpus::quantizar16(k7::corpus::sintetizar(faixas[1], 300));
    const auto a = gravar(pasta, "cinco-minutos", x);
    if (k7dj) {
      cpu[0] = rodar(aspas(*k7dj) + " analisar " + aspas(a.wav)).cpu;
    } else {
      const double c0 = cpuProprio();
      (void)k7::analisarFaixa(x, k7::corpus::TAXA);
      cpu[0] = cpuProprio() - c0;
    }
    if (!soNosso) {
      cpu[1] = rodar("aubio tempo " + aspas(a.wav)).cpu;
      // Run without the -f output format, since only its CPU time is used here.
      cpu[2] = rodar("bpm -m 82 -x 175 < " + aspas(a.raw)).cpu;
      cpu[3] = rodar("soundstretch " + aspas(a.wav) + " -bpm").cpu;
    }
    fs::remove(a.wav);
    fs::remove(a.raw);
  }
  if (temporaria) fs::remove_all(pasta);

  imprimirResumo(faixas, ds, cpu, segundos);
  imprimirFaixas(faixas, ds);
  return 0;
}
