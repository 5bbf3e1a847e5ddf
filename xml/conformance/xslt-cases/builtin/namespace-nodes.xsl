<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- The built-in rule for namespace nodes writes nothing, in the default mode and in others. -->
  <xsl:output method="text"/>
  <xsl:template match="/">[<xsl:apply-templates select="d/namespace::*"/>|<xsl:apply-templates
      select="d/namespace::*" mode="m"/>]</xsl:template>
</xsl:stylesheet>
