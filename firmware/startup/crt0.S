/* Reset code: vectors, one stack per mode, data set-up, then the firmware.
   Runs in ARM state; the firmware proper is Thumb. */

        .equ MODE_USR, 0x10
        .equ MODE_FIQ, 0x11
        .equ MODE_IRQ, 0x12
        .equ MODE_SVC, 0x13
        .equ MODE_ABT, 0x17
        .equ MODE_UND, 0x1B
        .equ MODE_SYS, 0x1F
        .equ I_BIT, 0x80
        .equ F_BIT, 0x40

        /* The exceptions that never return get a placeholder stack. */
        .equ UND_STACK_SIZE, 4
        .equ ABT_STACK_SIZE, 4
        .equ FIQ_STACK_SIZE, 32
        .equ IRQ_STACK_SIZE, 32
        .equ SVC_STACK_SIZE, 4

        .syntax unified
        .arm

        .section .vectors, "ax"
        .global _vectors
        .type   _vectors, %function
_vectors:
        b       _start
        ldr     pc, undefAddr
        ldr     pc, swiAddr
        ldr     pc, pabtAddr
        ldr     pc, dabtAddr
        /* The boot loader's checksum word; filled in after the link. */
        nop
        /* Straight to the handler the VIC presents: 0x18 + 8 - 0xFF0 = VICVectAddr. */
        ldr     pc, [pc, #-0xFF0]
        ldr     pc, fiqAddr
        .size   _vectors, . - _vectors

/* Typed and sized, so that debuggers and fault reports name every address
   here after the code it belongs to. */
        .macro  handlerAddr name
\name\()Addr: .word \name\()Handler
        .type   \name\()Addr, %object
        .size   \name\()Addr, 4
        .endm
        handlerAddr undef
        handlerAddr swi
        handlerAddr pabt
        handlerAddr dabt
        handlerAddr irq
        handlerAddr fiq

/* Unused exceptions park here for good, with interrupts off. */
        .macro  parkedHandler name
        .type   \name\()Handler, %function
\name\()Handler: b \name\()Handler
        .size   \name\()Handler, 4
        .endm
        parkedHandler undef
        parkedHandler swi
        parkedHandler pabt
        parkedHandler dabt
        parkedHandler irq
        parkedHandler fiq

        .global _start, _mainCRTStartup, start
        .type   _start, %function
_start:
_mainCRTStartup:
start:
        /* Stacks carved from _stack downwards, in mode order. */
        ldr     r0, =_stack
        msr     CPSR_c, #MODE_UND | I_BIT | F_BIT
        mov     sp, r0
        sub     r0, r0, #UND_STACK_SIZE
        msr     CPSR_c, #MODE_ABT | I_BIT | F_BIT
        mov     sp, r0
        sub     r0, r0, #ABT_STACK_SIZE
        msr     CPSR_c, #MODE_FIQ | I_BIT | F_BIT
        mov     sp, r0
        sub     r0, r0, #FIQ_STACK_SIZE
        msr     CPSR_c, #MODE_IRQ | I_BIT | F_BIT
        mov     sp, r0
        sub     r0, r0, #IRQ_STACK_SIZE
        msr     CPSR_c, #MODE_SVC | I_BIT | F_BIT
        mov     sp, r0
        sub     r0, r0, #SVC_STACK_SIZE
        msr     CPSR_c, #MODE_SYS | I_BIT | F_BIT
        mov     sp, r0

        /* Initialised data from flash. */
        ldr     r1, =_etext
        ldr     r2, =_data
        ldr     r3, =_edata
1:      cmp     r2, r3
        ldrlo   r0, [r1], #4
        strlo   r0, [r2], #4
        blo     1b

        /* Zeroed data. */
        mov     r0, #0
        ldr     r1, =__bss_start
        ldr     r2, =__bss_end__
2:      cmp     r1, r2
        strlo   r0, [r1], #4
        blo     2b

        /* Constructor table; may hold Thumb entries, hence bx. */
        ldr     r4, =__ctors_start__
        ldr     r5, =__ctors_end__
3:      cmp     r4, r5
        bhs     4f
        ldr     r1, [r4], #4
        mov     lr, pc
        bx      r1
        b       3b

        /* IRQ on for good; FIQ stays off. */
4:      mrs     r0, CPSR
        bic     r0, r0, #I_BIT
        msr     CPSR_c, r0

        /* Thumb entry: the literal carries the state bit. */
        ldr     r1, =firmwareEntry
        mov     lr, pc
        bx      r1

        .global _exit, exit, abort
_exit:
exit:
abort:
        b       _exit
        .size   _start, . - _start

        .ltorg
