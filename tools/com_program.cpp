// nasm reads and writes only inside a private folder of the renderer's own, under names the
// renderer chose, and is started with a fixed argument list: nothing typed reaches its command line.
#include "com_program.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "platform/files/private_folder.h"
#include "platform/process/child_program.h"

namespace brimtone {
namespace {

std::string read_whole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

bool assemble_com(const std::string& source, std::string& bytes, std::string& error)
{
    std::unique_ptr<PrivateFolder> folder = PrivateFolder::make(error);
    if (!folder)
        return false;
    const std::filesystem::path asm_path = *folder / "effect.asm";
    const std::filesystem::path com_path = *folder / "effect.com";
    if (!(std::ofstream(asm_path, std::ios::binary) << source)) {
        error = "cannot write the program's source for nasm in " + asm_path.parent_path().string();
        return false;
    }
    const ChildOutcome nasm = run_child_program(
        {"nasm", "-f", "bin", "-o", com_path.string(), asm_path.string()}, *folder / "nasm.txt");
    if (!nasm.status) {
        error = "--as com needs nasm to assemble the program: " + nasm.failure +
                (nasm.failure.ends_with("not installed") ? " (Debian's nasm package)" : "");
        return false;
    }
    if (*nasm.status != 0) {
        const std::string said = read_whole(*folder / "nasm.txt");
        error = "nasm did not assemble the program: " + said.substr(0, said.find('\n'));
        return false;
    }
    bytes = read_whole(com_path);
    return true;
}

} // namespace brimtone
