// Compiled into the module only when it is built against the host vendor's
// SDK (TARVIK_HOST_SDK_DIR). stata/make_release.sh packages no module that
// lacks this text: a module built on the project's own host layer would take
// the vendor host's service table for ours and call the wrong services.
extern "C" {
__attribute__((used)) extern const char tarvik_host_sdk_marker[] = "TARVIK_BUILT_AGAINST_THE_HOST_VENDOR_SDK";
}
