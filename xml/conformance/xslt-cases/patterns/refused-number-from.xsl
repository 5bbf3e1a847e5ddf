<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- a/.. is an expression, but no pattern. -->
  <xsl:template match="/"><xsl:number from="a/.."/></xsl:template>
</xsl:stylesheet>
