/* Flat test memory: code at 0, RAM above it. */
ENTRY(_start)
MEMORY
{
  rom (rx)  : ORIGIN = 0x00000000, LENGTH = 32K
  ram (rwx) : ORIGIN = 0x00008000, LENGTH = 32K
}
SECTIONS
{
  .text : {
    KEEP(*(.vectors))
    *(.text*)
    *(.rodata*)
    . = ALIGN(4);
  } > rom
  .data : {
    __data_start = .;
    *(.data*)
    . = ALIGN(4);
    __data_end = .;
  } > ram AT > rom
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > ram
  __irq_stack_top = ORIGIN(ram) + LENGTH(ram);
  __stack_top = __irq_stack_top - 256;
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) }
}
