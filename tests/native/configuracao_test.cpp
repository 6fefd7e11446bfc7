/*
 * Tests how `lerAjustes` layers the update settings: built-in defaults, then a JSON config file,
 * then environment variables, each overriding the one before field by field. A malformed file must
 * raise a `runtime_error` whose message mentions "configuração". It also tests `rodarComPilha`,
 * which runs a function on a thread with a given stack size, rethrows its exceptions and returns
 * false when that thread cannot be created.
 */
#include "native/configuracao.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "native/pilha.h"
#include "support/arquivos_de_teste.h"
#include "support/pasta_temporaria.h"

using k7::teste::PastaTemporaria;

TEST(Ajustes, DefaultsThenFileThenEnvironment) {
  // Cleared so variables from the caller's environment cannot mask the defaults.
  unsetenv("K7DJ_ATUALIZACAO_ENDERECO");
  unsetenv("K7DJ_ATUALIZACAO_CHAVE");
  PastaTemporaria p;
  // The file does not exist yet, so only the defaults apply.
  auto padrao = k7::lerAjustes(p / "config.json");
  EXPECT_EQ(padrao.enderecoAtualizacao, k7::config::ENDERECO_ATUALIZACAO_PADRAO);
  EXPECT_EQ(padrao.chaveAtualizacao.size(), 152u);
  EXPECT_NE(padrao.enderecoAtualizacao.find(k7::config::CAMINHO_MANIFESTO), std::string::npos);

  k7::teste::escrever(p / "config.json", R"({"atualizacao": {"endereco": "http://127.0.0.1:9/da-zed/latest.json"}})");
  auto arquivo = k7::lerAjustes(p / "config.json");
  EXPECT_EQ(arquivo.enderecoAtualizacao, "http://127.0.0.1:9/da-zed/latest.json");
  // The file sets just the address, so the key keeps its default.
  EXPECT_EQ(arquivo.chaveAtualizacao, padrao.chaveAtualizacao);

  setenv("K7DJ_ATUALIZACAO_CHAVE", "outra", 1);
  // The environment overrides a value the file left at its default.
  EXPECT_EQ(k7::lerAjustes(p / "config.json").chaveAtualizacao, "outra");
  unsetenv("K7DJ_ATUALIZACAO_CHAVE");
}

TEST(Ajustes, AMalformedFileIsAClearError) {
  PastaTemporaria p;
  // Cases: truncated JSON, a top-level array, a non-object section, and a field of the wrong type.
  for (const char* ruim : {"{", "[]", R"({"atualizacao": 3})", R"({"atualizacao": {"chave": 1}})"}) {
    k7::teste::escrever(p / "config.json", ruim);
    try {
      k7::lerAjustes(p / "config.json");
      ADD_FAILURE() << ruim;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("configuração"), std::string::npos) << e.what();
    }
  }
}

TEST(Inicio, RunsOnAThreadWithTheRequestedStackAndPassesErrorsBack) {
  // 6 MiB of locals would overflow a default 8 MiB main-thread budget minus what is in use
  // on some systems, but must fit in a fresh 8 MiB stack.
  std::size_t soma = 0;
  ASSERT_TRUE(k7::rodarComPilha(k7::PILHA_DO_CONTEXTO, [&] {
    volatile char grande[6u << 20];
    for (std::size_t i = 0; i < sizeof grande; i += 4096) grande[i] = 1;
    for (std::size_t i = 0; i < sizeof grande; i += 4096) soma += grande[i];
  }));
  // One write per 4096-byte page: (6 << 20) / 4096 = 1536.
  EXPECT_EQ(soma, (6u << 20) / 4096);
  // An exception thrown on the worker thread is rethrown to the caller.
  EXPECT_THROW(k7::rodarComPilha(1 << 20, [] { throw std::runtime_error("x"); }), std::runtime_error);
  // An impossible stack size returns false instead of throwing.
  EXPECT_FALSE(k7::rodarComPilha(static_cast<std::size_t>(-1) / 2, [] {}));
}
