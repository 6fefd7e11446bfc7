// The support library holds header-only helpers and the loopback HTTP server; this unit
// keeps the target non-empty while only headers exist.
namespace k7::teste {
int suporteVersao() { return 1; }
}  // namespace k7::teste
