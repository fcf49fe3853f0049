// Placeholder until the test support lands.
namespace tvcp_test {
int placeholder() { return 0; }
}  // namespace tvcp_test
