#include <jexkm.h>
#include <stdio.h>

int main(void) {
  puts(JEXKM_strerror(JEXKM_OK));
  return 0;
}
