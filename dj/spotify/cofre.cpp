#include "dj/spotify/cofre.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// wincred.h takes its basic types from windows.h.
#include <wincred.h>
#else
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#endif

namespace k7 {
namespace {

#ifdef _WIN32

// Generic credentials of the current user, one per name, under "K7 DJ/<name>".
class CofreDoWindows : public Cofre {
 public:
  std::optional<std::string> ler(std::string_view nome) override {
    PCREDENTIALW c = nullptr;
    if (!CredReadW(alvo(nome).c_str(), CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
    std::string r(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize);
    SecureZeroMemory(c->CredentialBlob, c->CredentialBlobSize);
    CredFree(c);
    return r;
  }

  bool gravar(std::string_view nome, std::string_view segredo) override {
    std::wstring a = alvo(nome);
    std::wstring usuario = L"K7 DJ";
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = a.data();
    c.UserName = usuario.data();
    c.CredentialBlobSize = static_cast<DWORD>(segredo.size());
    c.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(segredo.data()));
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return segredo.size() <= CRED_MAX_CREDENTIAL_BLOB_SIZE && CredWriteW(&c, 0);
  }

  bool apagar(std::string_view nome) override {
    return CredDeleteW(alvo(nome).c_str(), CRED_TYPE_GENERIC, 0) || GetLastError() == ERROR_NOT_FOUND;
  }

 private:
  static std::wstring alvo(std::string_view nome) {
    const std::string t = "K7 DJ/" + std::string(nome);
    const int n = MultiByteToWideChar(CP_UTF8, 0, t.data(), static_cast<int>(t.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, t.data(), static_cast<int>(t.size()), w.data(), n);
    return w;
  }
};

#else

constexpr int PRAZO_PARA_ACHAR_MS = 2000;
constexpr int PRAZO_POR_PEDIDO_MS = 5000;
constexpr const char* SERVICO = "org.freedesktop.secrets";

// Cancels the D-Bus work it guards once its time is up: a keyring that waits for an unlock
// prompt nobody answers must not freeze the program.
class Prazo {
 public:
  explicit Prazo(int ms) : cancelavel_(g_cancellable_new()) {
    vigia_ = std::thread([this, ms] {
      std::unique_lock trava(mutex_);
      if (!cv_.wait_for(trava, std::chrono::milliseconds(ms), [this] { return fim_; })) {
        g_cancellable_cancel(cancelavel_);
      }
    });
  }
  ~Prazo() {
    {
      std::lock_guard trava(mutex_);
      fim_ = true;
    }
    cv_.notify_all();
    vigia_.join();
    g_object_unref(cancelavel_);
  }
  Prazo(const Prazo&) = delete;
  Prazo& operator=(const Prazo&) = delete;
  GCancellable* cancelavel() const { return cancelavel_; }

 private:
  GCancellable* cancelavel_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool fim_ = false;
  std::thread vigia_;
};

const SecretSchema* esquema() {
  static const SecretSchema s = [] {
    SecretSchema e{};
    e.name = "br.com.k7dj.desktop.Segredo";
    e.flags = SECRET_SCHEMA_NONE;
    e.attributes[0].name = "chave";
    e.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return e;
  }();
  return &s;
}

// Without an address in the environment or the standard socket, GLib would try to start a
// bus of its own; nothing is asked of D-Bus then.
bool haBarramentoDeSessao() {
  const char* endereco = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (endereco && *endereco) return true;
  const char* pasta = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return pasta && *pasta && std::filesystem::exists(std::filesystem::path(pasta) / "bus", ec);
}

bool perguntarAoBarramento(GDBusConnection* con, const char* metodo, GVariant* args, const GVariantType* tipo,
                           GCancellable* c, GVariant** resposta) {
  GError* erro = nullptr;
  *resposta = g_dbus_connection_call_sync(con, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          metodo, args, tipo, G_DBUS_CALL_FLAGS_NONE, PRAZO_PARA_ACHAR_MS, c, &erro);
  g_clear_error(&erro);
  return *resposta != nullptr;
}

// Asked on a connection of its own, so nothing is left behind when the answer is no.
bool haServicoDeSegredos() {
  if (!haBarramentoDeSessao()) return false;
  Prazo prazo(PRAZO_PARA_ACHAR_MS);
  GError* erro = nullptr;
  gchar* endereco = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, prazo.cancelavel(), &erro);
  g_clear_error(&erro);
  if (!endereco) return false;
  GDBusConnection* con = g_dbus_connection_new_for_address_sync(
      endereco,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, prazo.cancelavel(), &erro);
  g_free(endereco);
  g_clear_error(&erro);
  if (!con) return false;

  bool achou = false;
  GVariant* r = nullptr;
  if (perguntarAoBarramento(con, "NameHasOwner", g_variant_new("(s)", SERVICO), G_VARIANT_TYPE("(b)"),
                            prazo.cancelavel(), &r)) {
    gboolean tem = FALSE;
    g_variant_get(r, "(b)", &tem);
    achou = tem;
    g_variant_unref(r);
  }
  if (!achou &&
      perguntarAoBarramento(con, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), prazo.cancelavel(), &r)) {
    GVariantIter* nomes = nullptr;
    const gchar* nome = nullptr;
    g_variant_get(r, "(as)", &nomes);
    while (!achou && g_variant_iter_loop(nomes, "&s", &nome)) achou = g_strcmp0(nome, SERVICO) == 0;
    g_variant_iter_free(nomes);
    g_variant_unref(r);
  }
  g_dbus_connection_close_sync(con, nullptr, nullptr);
  g_object_unref(con);
  return achou;
}

class CofreLibsecret : public Cofre {
 public:
  // Holds the shared session connection libsecret uses, so its settings stay in force.
  explicit CofreLibsecret(GDBusConnection* sessao) : sessao_(sessao) {}
  ~CofreLibsecret() override { g_object_unref(sessao_); }
  CofreLibsecret(const CofreLibsecret&) = delete;
  CofreLibsecret& operator=(const CofreLibsecret&) = delete;

  std::optional<std::string> ler(std::string_view nome) override {
    const std::string n(nome);
    Prazo prazo(PRAZO_POR_PEDIDO_MS);
    GError* erro = nullptr;
    gchar* s = secret_password_lookup_sync(esquema(), prazo.cancelavel(), &erro, "chave", n.c_str(), nullptr);
    g_clear_error(&erro);
    if (!s) return std::nullopt;
    std::string r(s);
    secret_password_free(s);
    return r;
  }

  bool gravar(std::string_view nome, std::string_view segredo) override {
    const std::string n(nome), v(segredo), rotulo = "K7 DJ: " + n;
    Prazo prazo(PRAZO_POR_PEDIDO_MS);
    GError* erro = nullptr;
    const gboolean ok = secret_password_store_sync(esquema(), SECRET_COLLECTION_DEFAULT, rotulo.c_str(), v.c_str(),
                                                   prazo.cancelavel(), &erro, "chave", n.c_str(), nullptr);
    g_clear_error(&erro);
    return ok;
  }

  bool apagar(std::string_view nome) override {
    const std::string n(nome);
    Prazo prazo(PRAZO_POR_PEDIDO_MS);
    GError* erro = nullptr;
    secret_password_clear_sync(esquema(), prazo.cancelavel(), &erro, "chave", n.c_str(), nullptr);
    // Clearing reports FALSE also when nothing was stored; only an error means it may remain.
    const bool ok = erro == nullptr;
    g_clear_error(&erro);
    return ok;
  }

 private:
  GDBusConnection* sessao_;
};

#endif

}  // namespace

std::unique_ptr<Cofre> cofreDoSistema() {
#ifdef _WIN32
  return std::make_unique<CofreDoWindows>();
#else
  if (!haBarramentoDeSessao()) return nullptr;
  // Connecting to a bus that accepts and then never answers blocks inside GLib for its own
  // 25 s, whatever the cancellable says; the search runs on a thread of its own, and a search
  // that outlives its time is left to finish alone while the program goes on without a store.
  struct Busca {
    std::mutex mutex;
    std::condition_variable cv;
    bool pronta = false;
    bool abandonada = false;
    GDBusConnection* sessao = nullptr;
  };
  auto busca = std::make_shared<Busca>();
  std::thread([busca] {
    GDBusConnection* sessao = nullptr;
    if (haServicoDeSegredos()) {
      GError* erro = nullptr;
      sessao = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erro);
      g_clear_error(&erro);
      // libsecret talks over this shared connection, which by default ends the whole process
      // when the bus goes away: a DJ program must not stop mid-set because the session's bus
      // restarted.
      if (sessao) g_dbus_connection_set_exit_on_close(sessao, FALSE);
    }
    std::lock_guard trava(busca->mutex);
    if (busca->abandonada) {
      if (sessao) g_object_unref(sessao);
      return;
    }
    busca->sessao = sessao;
    busca->pronta = true;
    busca->cv.notify_all();
  }).detach();

  std::unique_lock trava(busca->mutex);
  if (!busca->cv.wait_for(trava, std::chrono::milliseconds(PRAZO_PARA_ACHAR_MS + 500), [&] { return busca->pronta; })) {
    busca->abandonada = true;
    return nullptr;
  }
  if (!busca->sessao) return nullptr;
  return std::make_unique<CofreLibsecret>(busca->sessao);
#endif
}

}  // namespace k7
