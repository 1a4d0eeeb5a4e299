#include "ResidentPages.h"

#include <elf.h>
#include <link.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// True when the object's code is patched at load time (text relocations): its read-only pages
// then hold the process's own changes, which dropping would lose.
bool HasTextRelocations(const dl_phdr_info* info)
{
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC)
            continue;
        for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr); d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)))
                return true;
    }
    return false;
}

// Called by dl_iterate_phdr, which holds the loader's lock for the whole walk.
int DropObject(dl_phdr_info* info, size_t, void* data)
{
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    // The kernel's own page of code is no file.
    if (strncmp(name, "linux-vdso", 10) == 0 || strncmp(name, "linux-gate", 10) == 0 || HasTextRelocations(info))
        return 0;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    size_t& dropped = *static_cast<size_t*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || ph.p_memsz == 0)
            continue;
        // Only the whole pages inside the segment's file-backed part.
        const uintptr_t start = (info->dlpi_addr + ph.p_vaddr + page - 1) & ~(page - 1);
        const uintptr_t end = (info->dlpi_addr + ph.p_vaddr + ph.p_filesz) & ~(page - 1);
        if (end <= start)
            continue;
        if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0)
            dropped += end - start;
    }
    return 0;
}
}  // namespace

namespace ResidentPages
{
size_t DropCleanFilePages()
{
    size_t dropped = 0;
    dl_iterate_phdr(DropObject, &dropped);
    return dropped;
}
}  // namespace ResidentPages
