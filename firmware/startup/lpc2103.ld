/* LPC2103 memory map of the player: 32 KB flash at 0, 8 KB RAM at 0x40000000.
   RAM: static data up to 0x40000A00, the mode stacks up to 0x40000C00, the
   heap above them to the end of RAM. */

OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

FLASH_SIZE = 32K;
STATIC_RAM_END = 0x40000A00;
STACK_TOP = 0x40000C00;

MEMORY
{
  flash (rx)  : ORIGIN = 0x00000000, LENGTH = 32K
  ram   (rwx) : ORIGIN = 0x40000000, LENGTH = 8K
}

SECTIONS
{
  .text :
  {
    KEEP(*(.vectors))
    *(.text .text.* .gnu.linkonce.t.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
    __ctors_start__ = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    KEEP(*(SORT(.ctors.*)))
    KEEP(*(.ctors))
    __ctors_end__ = .;
    . = ALIGN(4);
  } > flash

  /* The initial values of .data follow the code in flash. */
  _etext = .;

  .data : AT (_etext)
  {
    _data = .;
    /* The sample interrupt finds the audio ring's record at RAM's first
       address with one MOV. */
    KEEP(*(.data.audioRing))
    *(.ramtext)
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    _edata = .;
  } > ram

  .bss (NOLOAD) :
  {
    __bss_start = .;
    __bss_start__ = .;
    *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    . = ALIGN(4);
    __bss_end__ = .;
  } > ram

  _stack = STACK_TOP;
  _end = STACK_TOP;
  end = STACK_TOP;

  /* No exceptions and no unwinding: libgcc's index entries would only pull
     in a personality routine nobody calls. */
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .gnu.linkonce.armexidx.* .init .fini .eh_frame) }
  /* The linker gives the debug addresses of functions it drops as unused the
     value 0, where the vectors are. The arm preset asks for DWARF 3, whose
     function ends are addresses too, so a dropped function's range becomes
     empty and debuggers skip it (DWARF 4 on gives a length, and gdb would
     name the reset vector after the dropped function). The address-range
     index gives lengths even in DWARF 3, so it goes; debuggers find every
     range in the debug info itself. */
  /DISCARD/ : { *(.debug_aranges) }

  ASSERT(_etext + SIZEOF(.data) <= FLASH_SIZE, "player image overflows the 32 KB flash")
  ASSERT(__bss_end__ <= STATIC_RAM_END, "static data runs into the stacks at 0x40000A00")
  ASSERT(_vectors == 0, "vectors must start the image")
  ASSERT(DEFINED(audioRing) ? audioRing == ORIGIN(ram) : 1, "the audio ring's record must start RAM (audioisr.S)")
}
