<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- Rules for node(), * and @* match no namespace node: the built-in rule applies. -->
  <xsl:output method="text"/>
  <xsl:template match="/">[<xsl:apply-templates select="d/namespace::*"/>|<xsl:apply-templates
      select="d/namespace::*" mode="m"/>]</xsl:template>
  <xsl:template match="node()">node</xsl:template>
  <xsl:template match="*">element</xsl:template>
  <xsl:template match="@*">attribute</xsl:template>
  <xsl:template match="node()|@*" mode="m">m</xsl:template>
</xsl:stylesheet>
