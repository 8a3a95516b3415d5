@ Vectors, stacks and start-up of the core's test program. Every exception
@ but IRQ parks in a branch to itself so that the host sees it stop.
        .syntax unified
        .arm
        .section .vectors, "ax"
        .global _start
_start:
        b       reset
        b       park_undef
        b       park_swi
        b       park_pabort
        b       park_dabort
        nop
        b       irq_entry
        b       park_fiq

park_undef:  b park_undef
park_swi:    b park_swi
park_pabort: b park_pabort
park_dabort: b park_dabort
park_fiq:    b park_fiq

        .text
        .type   reset, %function
reset:
        msr     cpsr_c, #0xD2           @ IRQ mode, interrupts masked
        ldr     sp, =__irq_stack_top
        msr     cpsr_c, #0x5F           @ System mode, IRQ enabled
        ldr     sp, =__stack_top
        ldr     r0, =__data_load
        ldr     r1, =__data_start
        ldr     r2, =__data_end
1:      cmp     r1, r2
        ldrlo   r3, [r0], #4
        strlo   r3, [r1], #4
        blo     1b
        ldr     r1, =__bss_start
        ldr     r2, =__bss_end
        mov     r3, #0
2:      cmp     r1, r2
        strlo   r3, [r1], #4
        blo     2b
        ldr     r0, =main
        mov     lr, pc
        bx      r0
        .global guest_exit
guest_exit:
        b       guest_exit
        .size   reset, . - reset

        .type   irq_entry, %function
irq_entry:
        sub     lr, lr, #4
        stmfd   sp!, {r0-r3, r12, lr}
        ldr     r0, =on_irq
        mov     lr, pc
        bx      r0
        ldmfd   sp!, {r0-r3, r12, pc}^
        .size   irq_entry, . - irq_entry
