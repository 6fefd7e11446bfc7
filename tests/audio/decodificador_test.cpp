#include "audio/decodificador.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

using k7::AudioDecodificado;
using k7::decodificarAudio;
using k7::ErroDeDecodificacao;
using k7::mixarMono;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Formato {
  const char* nome;
  const char* extensao;
  const char* codec;
  bool comPerdas;
};

const Formato FORMATOS[] = {
    {"wav", "wav", "-c:a pcm_s16le", false},    {"aiff", "aiff", "-c:a pcm_s16be", false},
    {"flac", "flac", "-c:a flac", false},       {"mp3", "mp3", "-c:a libmp3lame -b:a 192k", true},
    {"m4a", "m4a", "-c:a aac -b:a 160k", true}, {"ogg", "ogg", "-c:a libvorbis -q:a 5", true},
};
// As iTunes and most shops write it: the index (moov) before the audio, so a cut file still opens.
const Formato M4A_INDICE_NA_FRENTE{"m4a_indice_na_frente", "m4a", "-c:a aac -b:a 160k -movflags +faststart", true};

// Two test tones: a mono one below the context rate and a stereo one above it, whose channels
// carry different pitches so a swap or a lost channel shows.
struct Tom {
  const char* nome;
  int taxa;
  double segundos;
  std::vector<double> frequencias;  // one per channel
};

const Tom MONO_22050{"mono22050", 22050, 2.0, {440.0}};
const Tom ESTEREO_48000{"estereo48000", 48000, 1.5, {330.0, 550.0}};
const Tom LONGO{"longo", 44100, 6.0, {330.0, 550.0}};

std::string filtroDoTom(const Tom& t) {
  char duracao[32];
  std::snprintf(duracao, sizeof duracao, "%.3f", t.segundos);
  std::string f;
  std::string junta;
  for (std::size_t c = 0; c < t.frequencias.size(); ++c) {
    f += "sine=f=" + std::to_string(static_cast<int>(t.frequencias[c])) + ":r=" + std::to_string(t.taxa) +
         ":d=" + duracao + "[c" + std::to_string(c) + "];";
    junta += "[c" + std::to_string(c) + "]";
  }
  if (t.frequencias.size() == 1) return f + "[c0]anull[s]";
  return f + junta + "amerge=inputs=" + std::to_string(t.frequencias.size()) + "[s]";
}

// Files are made once per run with the system's ffmpeg and kept for every test.
class Arquivos {
 public:
  static Arquivos& instancia() {
    static Arquivos a;
    return a;
  }
  const Bytes& de(const Formato& formato, const Tom& tom) {
    const std::string chave = std::string(formato.nome) + "/" + tom.nome;
    auto it = cache_.find(chave);
    if (it != cache_.end()) return it->second;
    const auto caminho = pasta_ / (std::string(formato.nome) + "-" + tom.nome + "." + formato.extensao);
    const std::string comando = "ffmpeg -hide_banner -loglevel error -nostdin -y -filter_complex '" + filtroDoTom(tom) +
                                "' -map '[s]' " + formato.codec + " '" + caminho.string() + "'";
    if (std::system(comando.c_str()) != 0) throw std::runtime_error("ffmpeg falhou: " + comando);
    return cache_[chave] = k7::teste::lerBytes(caminho);
  }
  Bytes comando(const std::string& nome, const std::string& argumentos) {
    const auto caminho = pasta_ / nome;
    const std::string comando =
        "ffmpeg -hide_banner -loglevel error -nostdin -y " + argumentos + " '" + caminho.string() + "'";
    if (std::system(comando.c_str()) != 0) throw std::runtime_error("ffmpeg falhou: " + comando);
    return k7::teste::lerBytes(caminho);
  }

 private:
  k7::teste::PastaTemporaria pasta_;
  std::map<std::string, Bytes> cache_;
};

// Frequency from the spacing of rising zero crossings, interpolated between samples, over the
// middle of the signal (the ends of a lossy file ramp in and out).
double frequenciaMedida(const std::vector<float>& x, int taxa) {
  const std::size_t inicio = x.size() / 10, fim = x.size() - x.size() / 10;
  double primeira = -1, ultima = -1;
  int cruzamentos = 0;
  for (std::size_t i = inicio + 1; i < fim; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (primeira < 0) primeira = t;
      ultima = t;
      ++cruzamentos;
    }
  }
  if (cruzamentos < 2) return 0;
  return (cruzamentos - 1) / (ultima - primeira) * taxa;
}

double rms(const std::vector<float>& x) {
  const std::size_t inicio = x.size() / 10, fim = x.size() - x.size() / 10;
  double s = 0;
  for (std::size_t i = inicio; i < fim; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(fim - inicio));
}

class DecodificaFormato : public ::testing::TestWithParam<Formato> {};

TEST_P(DecodificaFormato, TomDeTaxaEDuracaoConhecidasSaiA44100NoMesmoTomEComprimento) {
  const Formato& f = GetParam();
  for (const Tom* tom : {&MONO_22050, &ESTEREO_48000}) {
    SCOPED_TRACE(tom->nome);
    const AudioDecodificado a = decodificarAudio(Arquivos::instancia().de(f, *tom));
    EXPECT_EQ(a.taxa, 44100);
    ASSERT_EQ(a.canais.size(), tom->frequencias.size());
    for (const auto& c : a.canais) EXPECT_EQ(c.size(), a.quadros());
    const double esperado = tom->segundos * 44100;
    const long diferenca = static_cast<long>(a.quadros()) - std::lround(esperado);
    EXPECT_LE(std::labs(diferenca), 2) << a.quadros() << " quadros para " << esperado;
    for (std::size_t c = 0; c < a.canais.size(); ++c) {
      EXPECT_NEAR(frequenciaMedida(a.canais[c], a.taxa), tom->frequencias[c], tom->frequencias[c] * 0.002)
          << "canal " << c;
      // ffmpeg's sine source has an amplitude of 1/8; lossy codecs shift the level slightly
      // (LAME at 22 050 Hz by -0.4 dB), while a wrong sample format would be off by far more.
      EXPECT_NEAR(rms(a.canais[c]), 0.125 / std::sqrt(2.0), f.comPerdas ? 0.009 : 0.0005) << "canal " << c;
    }
  }
}

// A finished sentence for the track's state line: capitalised, ending with a full stop.
bool fraseCompleta(const std::string& m) {
  return m.size() > 10 && (m.starts_with("Não ") || m.starts_with("O ")) && m.ends_with(".");
}

bool tudoFinito(const AudioDecodificado& a) {
  for (const auto& c : a.canais) {
    for (float x : c) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

// A hundred bytes anywhere in the file, headers included, replaced by random ones.
Bytes trocados(Bytes b, std::mt19937& gerador) {
  for (int i = 0; i < 100; ++i) b[gerador() % b.size()] = static_cast<std::uint8_t>(gerador());
  return b;
}

// Damaged copies of a good file: the decoder either refuses with a sentence carrying FFmpeg's
// reason, or returns what it could read, never more than the whole and never a NaN.
TEST_P(DecodificaFormato, CopiasDanificadasFalhamComMensagemOuRendemMenos) {
  const Formato& f = GetParam();
  const Bytes& inteiro = Arquivos::instancia().de(f, LONGO);
  const std::size_t total = decodificarAudio(inteiro).quadros();
  std::mt19937 gerador(7);
  const auto lixo = [&](Bytes b, std::size_t de, std::size_t ate) {
    for (std::size_t i = de; i < std::min(ate, b.size()); ++i) b[i] = static_cast<std::uint8_t>(gerador());
    return b;
  };
  const std::pair<const char*, Bytes> casos[] = {
      {"metade", Bytes(inteiro.begin(), inteiro.begin() + inteiro.size() / 2)},
      {"40 bytes", Bytes(inteiro.begin(), inteiro.begin() + 40)},
      {"cabecalho e lixo", lixo(inteiro, 64, inteiro.size())},
      {"lixo no meio", lixo(inteiro, inteiro.size() / 3, inteiro.size() / 3 + 2000)},
      {"lixo no fim", lixo(inteiro, inteiro.size() - 3000, inteiro.size())},
      {"bytes trocados ao acaso", trocados(inteiro, gerador)},
  };
  for (const auto& [nome, bytes] : casos) {
    SCOPED_TRACE(nome);
    try {
      const AudioDecodificado a = decodificarAudio(bytes);
      EXPECT_GT(a.quadros(), 0u);
      EXPECT_LE(a.quadros(), total + 4096);
      EXPECT_TRUE(tudoFinito(a));
    } catch (const ErroDeDecodificacao& e) {
      EXPECT_TRUE(fraseCompleta(e.what())) << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SeisFormatos, DecodificaFormato, ::testing::ValuesIn(FORMATOS),
                         [](const auto& info) { return std::string(info.param.nome); });

// Where the format allows it, a file cut in half plays the audio before the cut (less than half
// for Ogg and FLAC, whose headers and frame sizes are not spread evenly); an MP4 with its index
// at the end has lost the index and cannot be read at all.
TEST(Decodificador, ArquivoCortadoNaMetadeDaAMetadeDoAudioOuUmErroClaro) {
  struct Caso {
    const Formato* formato;
    bool legivel;
  };
  const Caso casos[] = {{&FORMATOS[0], true}, {&FORMATOS[1], true},  {&FORMATOS[2], true},
                        {&FORMATOS[3], true}, {&FORMATOS[4], false}, {&M4A_INDICE_NA_FRENTE, true},
                        {&FORMATOS[5], true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.formato->nome);
    const Bytes& inteiro = Arquivos::instancia().de(*c.formato, LONGO);
    const Bytes metade(inteiro.begin(), inteiro.begin() + inteiro.size() / 2);
    if (c.legivel) {
      const AudioDecodificado a = decodificarAudio(metade);
      EXPECT_GT(a.duracao(), LONGO.segundos * 0.3);
      EXPECT_LT(a.duracao(), LONGO.segundos * 0.55);
      EXPECT_NEAR(frequenciaMedida(a.canais[1], a.taxa), 550.0, 1.0);
    } else {
      try {
        decodificarAudio(metade);
        ADD_FAILURE() << "decodificou um MP4 sem índice";
      } catch (const ErroDeDecodificacao& e) {
        EXPECT_STREQ(e.what(),
                     "Não reconheci o formato do arquivo de áudio (Invalid data found when processing input).");
      }
    }
  }
}

std::string mensagemDe(const Bytes& b) {
  try {
    decodificarAudio(b);
  } catch (const ErroDeDecodificacao& e) {
    return e.what();
  }
  return "(decodificou)";
}

Bytes bytesDe(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

TEST(Decodificador, EntradasQueNaoSaoAudioFalhamComAMensagemDoDecodificador) {
  EXPECT_EQ(mensagemDe({}), "O arquivo de áudio está vazio.");
  EXPECT_EQ(mensagemDe(bytesDe("isto não é um arquivo de áudio, é só texto.\n")),
            "Não reconheci o formato do arquivo de áudio (Invalid data found when processing input).");
  std::mt19937 gerador(3);
  Bytes aleatorio(100000);
  for (auto& b : aleatorio) b = static_cast<std::uint8_t>(gerador());
  EXPECT_EQ(mensagemDe(aleatorio),
            "Não reconheci o formato do arquivo de áudio (Invalid data found when processing input).");
  const Bytes imagem = Arquivos::instancia().comando("imagem.png", "-f lavfi -i color=c=red:s=16x16 -frames:v 1");
  EXPECT_EQ(mensagemDe(imagem), "O arquivo não tem uma faixa de áudio (Stream not found).");
}

// A RIFF/WAVE file written field by field, so the expected samples are known exactly.
Bytes wav(int canais, int taxa, int etiqueta, int bits, const Bytes& dados, std::uint32_t tamanhoDeclarado = 0) {
  Bytes b;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&](std::uint32_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto texto = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
  };
  const std::uint32_t alinhamento = static_cast<std::uint32_t>(canais * bits / 8);
  texto("RIFF");
  u32(static_cast<std::uint32_t>(36 + dados.size()));
  texto("WAVE");
  texto("fmt ");
  u32(16);
  u16(static_cast<std::uint32_t>(etiqueta));
  u16(static_cast<std::uint32_t>(canais));
  u32(static_cast<std::uint32_t>(taxa));
  u32(static_cast<std::uint32_t>(taxa) * alinhamento);
  u16(alinhamento);
  u16(static_cast<std::uint32_t>(bits));
  texto("data");
  u32(tamanhoDeclarado ? tamanhoDeclarado : static_cast<std::uint32_t>(dados.size()));
  b.insert(b.end(), dados.begin(), dados.end());
  return b;
}

Bytes pcm16(const std::vector<int>& amostras) {
  Bytes b;
  for (int a : amostras) {
    b.push_back(static_cast<std::uint8_t>(a & 0xff));
    b.push_back(static_cast<std::uint8_t>((a >> 8) & 0xff));
  }
  return b;
}

Bytes float32(const std::vector<float>& amostras) {
  Bytes b(amostras.size() * 4);
  std::memcpy(b.data(), amostras.data(), b.size());
  return b;
}

// At the context rate nothing is resampled: the samples come out as the file holds them, every
// channel in its place.
TEST(Decodificador, WavA44100SaiAmostraPorAmostraComOsCanaisNaOrdem) {
  // 16-bit stereo: frame i holds (L, R).
  const std::vector<int> s16 = {0, 16384, -32768, 32767, 8192, -8192, 1, -1};
  const AudioDecodificado a = decodificarAudio(wav(2, 44100, 1, 16, pcm16(s16)));
  ASSERT_EQ(a.canais.size(), 2u);
  ASSERT_EQ(a.quadros(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(a.canais[0][i], s16[2 * i] / 32768.0f) << i;
    EXPECT_FLOAT_EQ(a.canais[1][i], s16[2 * i + 1] / 32768.0f) << i;
  }
  // 32-bit float in four channels (a controller's sound card records this way): kept as four.
  std::vector<float> f32;
  for (int i = 0; i < 50; ++i) {
    for (int c = 0; c < 4; ++c) f32.push_back(0.1f * static_cast<float>(c + 1) * (i % 2 ? -1.0f : 1.0f));
  }
  const AudioDecodificado q = decodificarAudio(wav(4, 44100, 3, 32, float32(f32)));
  ASSERT_EQ(q.canais.size(), 4u);
  ASSERT_EQ(q.quadros(), 50u);
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(q.canais[c][0], 0.1f * static_cast<float>(c + 1));
    EXPECT_FLOAT_EQ(q.canais[c][49], -0.1f * static_cast<float>(c + 1));
  }
}

// Headers a hostile or broken file can carry. None may make the decoder allocate per channel or
// per sample what the header claims.
TEST(Decodificador, CabecalhosAbsurdosSaoRecusadosSemAlocarOQueDeclaram) {
  const Bytes pouco = pcm16(std::vector<int>(400, 1000));
  struct Caso {
    const char* nome;
    Bytes bytes;
    const char* mensagem;
  };
  const Caso casos[] = {
      {"20 canais", wav(20, 44100, 1, 16, pouco), "O arquivo declara 20 canais; aceito no máximo 8."},
      {"taxa de 1 Hz", wav(1, 1, 1, 16, pouco),
       "Não consegui decodificar o áudio (Invalid data found when processing input)."},
      {"taxa de 4 GHz", wav(1, -1, 1, 16, pouco), nullptr},
      {"nenhum canal", wav(0, 44100, 1, 16, pouco), "O arquivo não tem uma faixa de áudio (Stream not found)."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string m = mensagemDe(c.bytes);
    if (c.mensagem) {
      EXPECT_EQ(m, c.mensagem);
    } else {
      EXPECT_TRUE(fraseCompleta(m) && m.ends_with(").")) << m;
    }
  }
  // A data chunk that claims 4 GiB holds only what is really there.
  const AudioDecodificado a = decodificarAudio(wav(1, 44100, 1, 16, pouco, 0xFFFFFFF0u));
  EXPECT_EQ(a.quadros(), 400u);
}

// Two MP3s glued together (a mono 22 050 Hz one, then a stereo 48 000 Hz one): the decoder's
// output changes rate and layout mid-stream, and the result keeps the first part's single channel.
TEST(Decodificador, MudancaDeTaxaECanaisNoMeioDoArquivoContinuaSemPerderAudio) {
  Bytes colado = Arquivos::instancia().de(FORMATOS[3], MONO_22050);
  const Bytes& segundo = Arquivos::instancia().de(FORMATOS[3], ESTEREO_48000);
  colado.insert(colado.end(), segundo.begin(), segundo.end());
  const AudioDecodificado a = decodificarAudio(colado);
  ASSERT_EQ(a.canais.size(), 1u);
  // The second file's own header frame and encoder padding add a few tens of milliseconds.
  EXPECT_NEAR(a.duracao(), MONO_22050.segundos + ESTEREO_48000.segundos, 0.1);
  const std::size_t corte = static_cast<std::size_t>(MONO_22050.segundos * a.taxa);
  const std::vector<float> primeiro(a.canais[0].begin(), a.canais[0].begin() + corte);
  EXPECT_NEAR(frequenciaMedida(primeiro, a.taxa), 440.0, 1.0);
}

// Output beyond the cap is refused, counted in samples of every channel, before it is allocated.
TEST(Decodificador, AudioAlemDoLimiteEhRecusado) {
  const Bytes& estereo = Arquivos::instancia().de(FORMATOS[2], ESTEREO_48000);  // 1.5 s
  const std::size_t umSegundo = 2 * 44100;
  EXPECT_EQ(decodificarAudio(estereo, 2 * umSegundo).quadros(), 66150u);
  try {
    decodificarAudio(estereo, umSegundo);
    ADD_FAILURE() << "passou do limite";
  } catch (const ErroDeDecodificacao& e) {
    EXPECT_STREQ(e.what(), "O áudio é longo demais: passa de 1 segundo em estéreo.");
  }
  EXPECT_EQ(k7::MAXIMO_DE_AMOSTRAS, std::size_t{2} * 44100 * 3 * 3600);
}

TEST(Decodificador, MixarMonoEhAMediaDosDoisPrimeirosCanais) {
  AudioDecodificado estereo;
  estereo.canais = {{1.0f, -0.5f, 0.25f}, {0.5f, 0.5f, -0.25f}, {9.0f, 9.0f, 9.0f}};
  EXPECT_EQ(mixarMono(estereo), (std::vector<float>{0.75f, 0.0f, 0.0f}));
  AudioDecodificado mono;
  mono.canais = {{0.3f, -0.7f}};
  EXPECT_EQ(mixarMono(mono), mono.canais[0]);
  EXPECT_TRUE(mixarMono(AudioDecodificado{}).empty());
}

}  // namespace

namespace {

// The analysis's mono decoded straight from the file is the mix of the channels sample for
// sample, and reading a file as a stream gives what reading it whole gave, through the direct
// path (44 100 Hz) and through the resampler.
TEST_P(DecodificaFormato, MonoDiretoEArquivoLidoAosPoucosDaoAsMesmasAmostras) {
  k7::teste::PastaTemporaria pasta;
  for (const Tom* tom : {&MONO_22050, &ESTEREO_48000, &LONGO}) {
    SCOPED_TRACE(tom->nome);
    const Bytes& bytes = Arquivos::instancia().de(GetParam(), *tom);
    const AudioDecodificado a = decodificarAudio(bytes);
    const k7::MonoDecodificado m = k7::decodificarMono(bytes);
    EXPECT_EQ(m.amostras, mixarMono(a));
    const auto caminho = pasta / (std::string(tom->nome) + "." + GetParam().extensao);
    k7::teste::escrever(caminho, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(k7::decodificarArquivo(caminho).canais, a.canais);
    EXPECT_EQ(k7::decodificarMonoDoArquivo(caminho).amostras, m.amostras);
  }
}

TEST(Decodificador, ArquivoCortadoDizQuantoFaltaOndeOCabecalhoDiz) {
  struct Caso {
    const Formato* formato;
    bool sabe;  // the container states the length
  };
  for (const Caso& c : {Caso{&FORMATOS[0], true}, Caso{&FORMATOS[2], true}, Caso{&FORMATOS[5], false}}) {
    SCOPED_TRACE(c.formato->nome);
    const Bytes& inteiro = Arquivos::instancia().de(*c.formato, LONGO);
    const k7::MonoDecodificado todo = k7::decodificarMono(inteiro);
    EXPECT_EQ(k7::avisoDeCorte(todo.duracao(), todo.duracaoDeclarada), "");
    const Bytes metade(inteiro.begin(), inteiro.begin() + static_cast<long>(inteiro.size() / 2));
    const k7::MonoDecodificado m = k7::decodificarMono(metade);
    const std::string aviso = k7::avisoDeCorte(m.duracao(), m.duracaoDeclarada);
    if (c.sabe)
      EXPECT_EQ(aviso, "arquivo cortado: lidos " + std::to_string(std::lround(m.duracao())) + " de 6 segundos");
    else
      EXPECT_EQ(aviso, "");
  }
}

TEST(Decodificador, ArquivoQueNenhumaMusicaTemEhRecusadoAntesDeSerLido) {
  k7::teste::PastaTemporaria pasta;
  const auto enorme = pasta / "enorme.wav";
  std::ofstream(enorme).close();
  std::filesystem::resize_file(enorme, k7::MAIOR_ARQUIVO_DE_AUDIO + 1);  // sparse
  for (auto decodificar : {+[](const std::filesystem::path& p) { (void)k7::decodificarArquivo(p); },
                           +[](const std::filesystem::path& p) { (void)k7::decodificarMonoDoArquivo(p); }}) {
    try {
      decodificar(enorme);
      ADD_FAILURE() << "leu um arquivo de 2 GiB";
    } catch (const ErroDeDecodificacao& e) {
      EXPECT_STREQ(e.what(), "Arquivo grande demais para uma música (2,1 GB).");
    }
    try {
      decodificar(pasta / "nao-existe.mp3");
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Arquivo não encontrado.");
    }
  }
}

}  // namespace

// Decoding a deck's track in pieces at once gives the one-piece decode's samples exactly, with
// the encoder's delay and padding trimmed as before; what cannot be split is decoded whole.
TEST(Decodificador, EmPartesSaiAmostraPorAmostraComoInteiro) {
  auto& arquivos = Arquivos::instancia();
  const std::string ruido = "-f lavfi -i anoisesrc=d=30:c=pink:a=0.3:r=44100 -f lavfi -i sine=f=330:d=30:r=44100 "
                            "-filter_complex amerge=inputs=2 ";
  struct Caso {
    const char* nome;
    Bytes bytes;
    unsigned partes;
    unsigned esperadas;
  };
  Bytes danificado = arquivos.comando("danificado.mp3", ruido + "-c:a libmp3lame -b:a 320k");
  for (std::size_t i = danificado.size() / 2; i < danificado.size() / 2 + 3000; i += 7) danificado[i] ^= 0x5a;
  const Caso casos[] = {
      {"cbr 320 em duas", arquivos.comando("cbr.mp3", ruido + "-c:a libmp3lame -b:a 320k"), 2, 2},
      {"vbr em três", arquivos.comando("vbr.mp3", ruido + "-c:a libmp3lame -q:a 2"), 3, 3},
      {"mono", arquivos.comando("mono.mp3", "-f lavfi -i sine=f=440:d=20:r=44100 -c:a libmp3lame -b:a 128k"), 2, 2},
      // Curto demais para valer a pena, outra taxa, outro formato: inteiro.
      {"curto", arquivos.comando("curto.mp3", "-f lavfi -i sine=f=440:d=3:r=44100 -c:a libmp3lame"), 2, 1},
      {"48 kHz", arquivos.comando("48k.mp3", "-f lavfi -i sine=f=440:d=20:r=48000 -c:a libmp3lame"), 2, 1},
      {"flac", arquivos.comando("longo.flac", "-f lavfi -i sine=f=440:d=20:r=44100 -c:a flac"), 2, 1},
      {"danificado", danificado, 2, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const AudioDecodificado inteiro = decodificarAudio(c.bytes);
    unsigned usadas = 99;
    const AudioDecodificado partes = k7::decodificarAudioEmPartes(c.bytes, c.partes, k7::MAXIMO_DE_AMOSTRAS, &usadas);
    if (c.esperadas != 0) EXPECT_EQ(usadas, c.esperadas);
    ASSERT_EQ(partes.canais.size(), inteiro.canais.size());
    for (std::size_t k = 0; k < inteiro.canais.size(); ++k) EXPECT_TRUE(partes.canais[k] == inteiro.canais[k]) << k;
    EXPECT_EQ(partes.duracaoDeclarada, inteiro.duracaoDeclarada);
  }
}
