// Command dispatch; filled in with the command table.
namespace tarvelix_cli_placeholder {}
