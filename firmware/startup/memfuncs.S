/* memcpy, memmove, memset and memcmp for the calls GCC emits on its own
   (struct copies, array clears). ARM state; callers reach them by bx. */

        .syntax unified
        .arm

/* void* memcpy(void* dst, const void* src, size_t n): word steps when both
   pointers are word-aligned, bytes otherwise. */
        .section .text.memcpy, "ax"
        .global memcpy
        .type   memcpy, %function
memcpy:
        mov     r12, r0
        orr     r3, r0, r1
        tst     r3, #3
        bne     2f
1:      subs    r2, r2, #4
        ldrhs   r3, [r1], #4
        strhs   r3, [r12], #4
        bhs     1b
        add     r2, r2, #4
2:      subs    r2, r2, #1
        ldrbhs  r3, [r1], #1
        strbhs  r3, [r12], #1
        bhs     2b
        bx      lr
        .size   memcpy, . - memcpy

/* void* memmove(void* dst, const void* src, size_t n): copies backwards when
   the destination overlaps the source from above. */
        .section .text.memmove, "ax"
        .global memmove
        .type   memmove, %function
memmove:
        cmp     r0, r1
        bls     memcpy
        add     r3, r1, r2
        cmp     r0, r3
        bhs     memcpy
        add     r12, r0, r2
        mov     r1, r3
1:      subs    r2, r2, #1
        ldrbhs  r3, [r1, #-1]!
        strbhs  r3, [r12, #-1]!
        bhs     1b
        bx      lr
        .size   memmove, . - memmove

/* void* memset(void* dst, int c, size_t n) */
        .section .text.memset, "ax"
        .global memset
        .type   memset, %function
memset:
        mov     r12, r0
        and     r1, r1, #0xFF
        tst     r0, #3
        bne     2f
        orr     r1, r1, r1, lsl #8
        orr     r1, r1, r1, lsl #16
1:      subs    r2, r2, #4
        strhs   r1, [r12], #4
        bhs     1b
        add     r2, r2, #4
2:      subs    r2, r2, #1
        strbhs  r1, [r12], #1
        bhs     2b
        bx      lr
        .size   memset, . - memset

/* int memcmp(const void* a, const void* b, size_t n) */
        .section .text.memcmp, "ax"
        .global memcmp
        .type   memcmp, %function
memcmp:
        mov     r12, r0
        mov     r0, #0
1:      subs    r2, r2, #1
        bxlo    lr
        ldrb    r0, [r12], #1
        ldrb    r3, [r1], #1
        subs    r0, r0, r3
        beq     1b
        bx      lr
        .size   memcmp, . - memcmp
