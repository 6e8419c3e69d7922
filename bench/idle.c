/* The benchmark's do-nothing program: what one process costs, with the C run time's start-up
   and nothing else. */

int wmain(void) { return 0; }
